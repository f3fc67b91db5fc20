#!/usr/bin/env bash
# Installs, only where missing, everything the build, the tests and the running editor need
# on Debian 12. Safe to run again: it asks apt only for packages that are not installed.
set -euo pipefail

PACKAGES=(
  # tool chain
  build-essential cmake pkg-config ccache
  # Qt 6 widgets, printing and Qt's own Turkish texts
  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n
  # the PDF library and what its static archive links against
  libmupdf-dev mupdf-tools libfreetype-dev libharfbuzz-dev libjbig2dec0-dev
  libopenjp2-7-dev libjpeg-dev libgumbo-dev libmujs-dev zlib1g-dev
  # poppler's tools read written files back in the tests, as a second opinion to MuPDF
  poppler-utils
  # qpdf checks written files' structure and encryption in the tests
  qpdf
  # the tests sign fixtures with a certificate made on the spot, and pdfsig checks them
  openssl
  # OpenSSL's library checks the signatures of signed documents and makes new ones
  libssl-dev
  # smart cards and USB tokens through their PKCS#11 modules; p11-kit's proxy and OpenSC's
  # module are the ones offered by default
  libp11-dev p11-kit p11-kit-modules opensc
  # the tests keep their signing keys on a software token, and give pdfsig a trust store
  softhsm2 libnss3-tools
  # OCR with Turkish and English data; Leptonica also decodes WebP and newer BMPs
  tesseract-ocr tesseract-ocr-tur tesseract-ocr-eng libtesseract-dev libleptonica-dev
  # fonts: the metric-compatible faces the font catalogue falls back to
  fontconfig libfontconfig-dev fonts-liberation2 fonts-crosextra-carlito fonts-crosextra-caladea
  # Latin Modern: the stand-in for TeX's Computer Modern when an embedded subset lacks a letter
  fonts-lmodern
  # Arabic glyphs for the tests' right-to-left lines
  fonts-dejavu-core
  # the handwriting face of typed signatures (SIL OFL), copied beside the program by the build
  fonts-kaushanscript
  # the tests validate the installed desktop entry and AppStream metainfo
  desktop-file-utils appstream
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The icon font comes from npm; without it the editor still builds and shows text-only actions.
"$(dirname "$0")/install-icon-font.sh"
