#!/usr/bin/env bash
# Installs everything the build and the tests need from Debian's packages (run as root).
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends \
    ca-certificates cmake ninja-build g++ pkg-config \
    qt6-base-dev \
    libcurl4-openssl-dev libgumbo-dev nlohmann-json3-dev libssl-dev libzip-dev \
    libgif-dev libimagequant-dev libpulse-dev \
    libgtest-dev libgmock-dev
