#!/usr/bin/env bash
# The whole test suite built with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer (in ./build-fuzz): any finding fails its test.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/clang-build.sh"
ctest --test-dir "$TAVI_FUZZ_BUILD" --output-on-failure --parallel "$(nproc)" --timeout 600
