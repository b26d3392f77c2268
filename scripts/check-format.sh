#!/usr/bin/env bash
# Fails when a C++ file of the tree is not formatted as .clang-format says;
# `clang-format -i FILE` mends it.
set -euo pipefail
TAVI_SETUP_ONLY=1 source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
tavi_install clang-format
cd "$TAVI_ROOT"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
