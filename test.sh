#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test; the exit status is the result.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)"
cd build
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
