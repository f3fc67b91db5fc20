#!/usr/bin/env bash
# Puts the Material Design Icons webfont into third_party/mdi/ (git-ignored), where the build
# picks up the font file and the glyph-name table. Safe to run again: nothing is fetched when
# the wanted version is already there. Without network the editor still builds; its actions
# then show their texts without icons, so a failed download only warns.
set -uo pipefail
cd "$(dirname "$0")/.."

VERSION=6.9.96
PREFIX=third_party/mdi
MANIFEST=$PREFIX/node_modules/@mdi/font/package.json

installed_version() {
  [ -f "$MANIFEST" ] || return 0
  sed -n 's/^[[:space:]]*"version":[[:space:]]*"\([^"]*\)".*/\1/p' "$MANIFEST" | head -n 1
}

if [ "$(installed_version)" = "$VERSION" ]; then
  exit 0
fi

if ! command -v npm >/dev/null 2>&1; then
  echo "install-icon-font: installing npm"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  if ! { $SUDO apt-get update -qq &&
         DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends npm; }; then
    echo "install-icon-font: warning: npm could not be installed; the editor is built without icons" >&2
    exit 0
  fi
fi

mkdir -p "$PREFIX"
echo "install-icon-font: installing @mdi/font@$VERSION into $PREFIX"
if ! npm install --prefix "$PREFIX" --no-save --no-audit --no-fund --loglevel=error "@mdi/font@$VERSION"; then
  echo "install-icon-font: warning: @mdi/font@$VERSION could not be installed; the editor is built without icons" >&2
  exit 0
fi

if [ "$(installed_version)" != "$VERSION" ]; then
  echo "install-icon-font: warning: $MANIFEST does not name version $VERSION; icons may be missing" >&2
fi
exit 0
