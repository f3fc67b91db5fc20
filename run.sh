#!/usr/bin/env bash
# Installs what is missing, builds the editor in Release and starts it with the given files.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target korvana-pdf-editor
exec build/korvana-pdf-editor "$@"
