#!/usr/bin/env bash
# Crawl benchmark: a generated device of 3000 parameter pages served by
# devicesim; pagecrawler's whole crawl against curl fetching the same URLs one
# after the other over one keep-alive connection (one curl process,
# --compressed, the client certificate). Prints both times and their ratio.
#   bench/crawl/crawl_bench.sh [build directory] [pages] [delay ms]
# The delay (devicesim --delay, from each request's arrival) stands for the
# device's latency; loopback has next to none.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
pages=${2:-3000}
delay=${3:-0}
work=$(mktemp -d)
simulator=
cleanup() {
    [ -n "$simulator" ] && { kill "$simulator" 2>/dev/null || true; wait "$simulator" 2>/dev/null || true; }
    rm -rf "$work"
}
trap cleanup EXIT
export HOME=$work/home
mkdir -p "$HOME" "$work/crawl" "$work/curl"

# Small pages as parameter pages mostly are, with a large chunked one now and then.
"$build/bin/devicegen" --pages "$pages" --large-every 100 \
    --parameters "$root/data/device/parameters.txt" "$work/device" >/dev/null

mkfifo "$work/devicesim.out"
"$build/bin/devicesim" --require-client-cert --delay "$delay" "$work/device" >"$work/devicesim.out" 2>/dev/null &
simulator=$!
exec 3<"$work/devicesim.out"
read -r -t 60 -u 3 _ port
read -r -t 60 -u 3 _ _
base=https://127.0.0.1:$port

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }'; }

start=$(now)
(cd "$work/crawl" && "$build/bin/pagecrawler" "127.0.0.1:$port" --accept-new-certificate 2>"$work/crawl.log") \
    || { echo "pagecrawler failed ($?):" >&2; tail -n 5 "$work/crawl.log" >&2; exit 1; }
crawl=$(elapsed "$start")

# The URLs the crawler requested, in its order, each saved under its file name as well.
{
    for target in /cgi/menu /cgi/confnodes /cgi/funclist /cgi/io "/cgi/eventex?cmd=all" /en-US-IEC.bin /cgi/fbnames; do
        echo "$target"
    done
    grep -o 'url="content_parameter.html?pmenu=[^"]*"' "$work/device/cgi/menu" \
        | sed 's|url="content_parameter.html?pmenu=\(.*\)"|/cgi/parameterex?cmd=read\&pmenu=\1|'
} | while read -r target; do
    printf 'url = "%s%s"\noutput = "%s/%s"\n' "$base" "$target" "$work/curl" "$(echo "$target" | tr '?&=' '___')"
done >"$work/curl.config"
count=$(grep -c '^url' "$work/curl.config")

start=$(now)
curl --silent --show-error --fail --compressed --create-dirs --http1.1 \
    --cacert "$HOME/.tavi/devicesim/server.pem" \
    --cert "$build/share/tavi/hmi_cert.pem" --key "$build/share/tavi/hmi_private.key" \
    --config "$work/curl.config"
sequential=$(elapsed "$start")

saved=$(find "$work/crawl" -type f | wc -l)
fetched=$(find "$work/curl" -type f | wc -l)
printf 'device: %d parameter pages, %d requests per crawl, answers delayed %d ms\n' "$pages" "$count" "$delay"
printf 'pagecrawler (pipelined):                %8.3f s  (%d files)\n' "$crawl" "$saved"
printf 'curl (sequential, one connection):      %8.3f s  (%d files)\n' "$sequential" "$fetched"
awk -v s="$sequential" -v c="$crawl" 'BEGIN { printf "ratio curl / pagecrawler:               %8.2f\n", s / c }'
