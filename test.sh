#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test; the exit status is the result.
# ./test.sh --sanitize: the same under AddressSanitizer and UndefinedBehaviorSanitizer, in a
# build folder of its own (build-sanitize); any report fails the run.
set -euo pipefail
cd "$(dirname "$0")"
build=build
config=(-DCMAKE_BUILD_TYPE=Release)
if [ "${1:-}" = "--sanitize" ]; then
  build=build-sanitize
  config=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANA_SANITIZE=address,undefined)
  # MuPDF's archive has no frame pointers: the slow unwinder names who allocated a leak.
  export ASAN_OPTIONS="detect_leaks=1:fast_unwind_on_malloc=0:strict_string_checks=1:detect_stack_use_after_return=1"
  export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizer/leaks.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$PWD/tests/sanitizer/undefined.supp"
fi
scripts/install-deps.sh
cmake -S . -B "$build" "${config[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)"
cd "$build"
status=0
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)" || status=$?
# CTest counts a program as passed when some of its test functions skipped; say which did.
log=Testing/Temporary/LastTest.log
if [ -f "$log" ]; then
  skipped=$(grep -c '^SKIP   :' "$log" || true)
  if [ "$skipped" -gt 0 ]; then
    echo "Skipped test functions: $skipped"
    grep '^SKIP   :' "$log" | sed 's/^SKIP   : /  /' | cut -c1-200
  else
    echo "Skipped test functions: none"
  fi
fi
exit "$status"
