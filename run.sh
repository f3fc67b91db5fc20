#!/usr/bin/env bash
# Installs what is missing, builds the editor in Release and starts it with the given files.
#   ./run.sh [FILE…]               build and start
#   ./run.sh --install [PREFIX]    build and install under PREFIX (default ~/.local), with the
#                                  desktop entry, icons and AppStream metainfo
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null

if [ "${1:-}" = "--install" ]; then
  prefix="${2:-$HOME/.local}"
  cmake --build build -j"$(nproc)" --target korvana-pdf-editor korvana_icons
  cmake --install build --prefix "$prefix"
  # menus and file managers pick the entry up at once where the caches are kept
  if command -v update-desktop-database >/dev/null; then
    update-desktop-database -q "$prefix/share/applications" || true
  fi
  if command -v gtk-update-icon-cache >/dev/null && [ -f "$prefix/share/icons/hicolor/index.theme" ]; then
    gtk-update-icon-cache -q -t "$prefix/share/icons/hicolor" || true
  fi
  echo "Kuruldu: $prefix/bin/korvana-pdf-editor"
  exit 0
fi

cmake --build build -j"$(nproc)" --target korvana-pdf-editor
exec build/korvana-pdf-editor "$@"
