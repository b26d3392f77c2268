#!/usr/bin/env bash
# The README's main command: installs what is missing and builds (setup.sh),
# then serves the bundled sample device with devicesim, crawls it with
# pagecrawler into a fresh directory, shows what was captured, makes the
# captured menu readable with LabelFill and writes the capture's report with
# capturereport.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

demo=$TAVI_BUILD/demo
rm -rf "$demo"
mkdir -p "$demo/capture" "$demo/home"
# A per-user directory of the demo's own: the user's trusted list stays untouched.
export HOME=$demo/home

mkfifo "$demo/devicesim.out"
"$TAVI_BUILD/bin/devicesim" --require-client-cert "$TAVI_BUILD/sample/device" \
    >"$demo/devicesim.out" 2>"$demo/devicesim.log" &
simulator=$!
trap 'kill "$simulator" 2>/dev/null || true; wait "$simulator" 2>/dev/null || true' EXIT
exec 3<"$demo/devicesim.out"
if ! read -r -t 60 -u 3 _ port || ! read -r -t 60 -u 3 _ thumbprint; then
    echo "devicesim did not start; see $demo/devicesim.log" >&2
    exit 1
fi
echo "devicesim serves the sample device on 127.0.0.1:$port (certificate $thumbprint)"

echo "pagecrawler 127.0.0.1:$port --accept-new-certificate   (in $demo/capture)"
status=0
(cd "$demo/capture" && "$TAVI_BUILD/bin/pagecrawler" "127.0.0.1:$port" --accept-new-certificate \
    2>"$demo/pagecrawler.out") || status=$?
kill "$simulator" 2>/dev/null || true

echo
echo "Captured in $demo/capture:"
(cd "$demo/capture" && find . -type f ! -name 'parameterex_cmd_read_pmenu_*' -printf '%10s  %P\n' | sort -k2)
(cd "$demo/capture" && find cgi -name 'parameterex_cmd_read_pmenu_*' -printf '%s\n' \
    | awk '{ n++; total += $1; if ($1 > max) max = $1 }
           END { printf "%10d  cgi/parameterex_cmd_read_pmenu_<page>: %d parameter pages, the largest %d bytes\n", total, n, max }')
echo
echo "Start of the captured menu (cgi/menu):"
head -n 6 "$demo/capture/cgi/menu"
echo
page=$(find "$demo/capture/cgi" -name 'parameterex_cmd_read_pmenu_*' | sort | head -n 1)
echo "Start of a parameter page (${page#"$demo/capture/"}), one tag a line as saved:"
head -n 4 "$page"
echo
echo "pagecrawler's lines (every record of the crawl, debug included: $demo/capture/pagecrawler.log):"
cat "$demo/pagecrawler.out"
echo "pagecrawler exit code: $status"
[ "$status" -eq 0 ] || exit "$status"

echo
echo "LabelFill en-US-IEC.bin cgi/fbnames cgi/menu > menu-readable.xml   (in $demo/capture)"
(cd "$demo/capture" && "$TAVI_BUILD/bin/LabelFill" en-US-IEC.bin cgi/fbnames cgi/menu \
    >menu-readable.xml 2>"$demo/labelfill.log")
echo "A few readable menu items (full menu: $demo/capture/menu-readable.xml):"
grep -m 8 'help=' "$demo/capture/menu-readable.xml"

echo
echo "capturereport capture -o capture-report.html   (in $demo)"
"$TAVI_BUILD/bin/capturereport" "$demo/capture" -o "$demo/capture-report.html" 2>"$demo/capturereport.log"
echo "The capture as one page, to open in a browser: $demo/capture-report.html"
