#!/usr/bin/env bash
# Sets everything up on a fresh machine and runs the tool chain on the bundled sample data.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
"$TAVI_BUILD/bin/readTree" "$TAVI_BUILD/sample/menu.bin"
