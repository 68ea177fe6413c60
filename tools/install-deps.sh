#!/usr/bin/env bash
# Installs everything the build, the tests and a readable window need from Debian's packages
# (run as root). The interface is Chinese: without a CJK font every label is an empty box. The
# openssl command makes the update signing keys (tools/sign-update.sh, and the tests' test key).
# Chromium reads the saved pages offline, LibreOffice lays the Word documents out, poppler's
# tools read and draw the PDFs, and cmark-gfm and epubcheck read back the Markdown and the
# e-books, so that those tests run on every submission.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends \
    ca-certificates cmake ninja-build g++ pkg-config \
    qt6-base-dev \
    libcurl4-openssl-dev libgumbo-dev nlohmann-json3-dev libssl-dev libzip-dev \
    libgif-dev libimagequant-dev libqpdf-dev libjpeg-dev zlib1g-dev libpulse-dev \
    qt6-image-formats-plugins \
    libgtest-dev libgmock-dev clang libclang-rt-14-dev openssl \
    dpkg-dev desktop-file-utils appstream qt6-translations-l10n \
    fonts-wqy-microhei \
    chromium libreoffice-writer-nogui poppler-utils cmark-gfm epubcheck
