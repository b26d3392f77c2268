#!/usr/bin/env bash
# Installs the Debian packages the build needs when they are missing, then
# configures and builds into ./build. Sourced by the other scripts.
set -euo pipefail

TAVI_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
TAVI_BUILD=${TAVI_BUILD:-$TAVI_ROOT/build}
# Chromium, its driver, Selenium and pdftotext: the browser test of the
# capture report, which prints it to PDF too.
TAVI_PACKAGES="cmake g++ make qtbase5-dev zlib1g-dev openssl curl fonts-liberation chromium chromium-driver python3-selenium poppler-utils"

tavi_missing_packages() {
    local missing=""
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
    done
    echo "$missing"
}

# tavi_install package...: installs the given Debian packages where they
# are missing.
tavi_install() {
    local missing
    missing=$(tavi_missing_packages "$@")
    [ -z "$missing" ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing Debian packages:$missing" >&2
        echo "Install them with: sudo apt-get install$missing" >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    apt-get update >&2
    apt-get install -y $missing >&2
}

# Build chatter goes to standard error: standard output is the tools' product.
tavi_build() {
    cmake -S "$TAVI_ROOT" -B "$TAVI_BUILD" -DCMAKE_BUILD_TYPE=Release >&2
    cmake --build "$TAVI_BUILD" --parallel "$(nproc)" >&2
}

# Sourced with TAVI_SETUP_ONLY set: the functions, no build.
if [ -z "${TAVI_SETUP_ONLY:-}" ]; then
    tavi_install $TAVI_PACKAGES
    tavi_build
fi
