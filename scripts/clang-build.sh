#!/usr/bin/env bash
# Installs clang and its sanitizer runtimes when they are missing, then
# configures and builds into ./build-fuzz with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer on every target, and the fuzz targets. Sourced
# by sanitize.sh and fuzz.sh.
set -euo pipefail
TAVI_SETUP_ONLY=1 source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
TAVI_FUZZ_BUILD=${TAVI_FUZZ_BUILD:-$TAVI_ROOT/build-fuzz}

tavi_install $TAVI_PACKAGES clang libclang-rt-dev
CC=clang CXX=clang++ cmake -S "$TAVI_ROOT" -B "$TAVI_FUZZ_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTAVI_FUZZ=ON -DTAVI_SANITIZE="address;undefined" -DTAVI_BENCH=OFF >&2
cmake --build "$TAVI_FUZZ_BUILD" --parallel "$(nproc)" >&2
