#!/usr/bin/env bash
# Crawl benchmark: a generated device of 3000 parameter pages served by
# devicesim; pagecrawler's whole crawl against a server that keeps the
# connection, against one that closes it every 100 answers ("Connection:
# close" by --close-after; also the abrupt close of --drop-after where devicesim
# has it), and curl fetching the same URLs one after the other over one
# keep-alive connection (one curl process, --compressed, the client
# certificate). Prints the median time of each over the runs and the ratios.
#   bench/crawl/crawl_bench.sh [build directory] [pages] [delay ms] [runs]
# The delay (devicesim --delay, from each request's arrival) stands for the
# device's latency; loopback has next to none.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
pages=${2:-3000}
delay=${3:-0}
runs=${4:-5}
closeEvery=100
work=$(mktemp -d)
simulator=
stopSimulator() {
    [ -n "$simulator" ] && { kill "$simulator" 2>/dev/null || true; wait "$simulator" 2>/dev/null || true; }
    simulator=
}
cleanup() {
    stopSimulator
    rm -rf "$work"
}
trap cleanup EXIT
export HOME=$work/home
mkdir -p "$HOME"

# Small pages as parameter pages mostly are, with a large chunked one now and then.
"$build/bin/devicegen" --pages "$pages" --large-every 100 \
    --parameters "$root/data/device/parameters.txt" "$work/device" >/dev/null

# Starts devicesim with the given options; sets port.
startSimulator() {
    rm -f "$work/devicesim.out"
    mkfifo "$work/devicesim.out"
    "$build/bin/devicesim" --require-client-cert --delay "$delay" "$@" "$work/device" \
        >"$work/devicesim.out" 2>/dev/null &
    simulator=$!
    exec 3<"$work/devicesim.out"
    read -r -t 60 -u 3 _ port
    read -r -t 60 -u 3 _ _
}

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }'; }
median() { sort -n | awk '{ v[NR] = $1 } END { printf "%.3f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One crawl into a fresh directory; prints its time, leaves the files count in $work/files.
crawlOnce() {
    rm -rf "$work/crawl"
    mkdir -p "$work/crawl"
    local start
    start=$(now)
    (cd "$work/crawl" && "$build/bin/pagecrawler" "127.0.0.1:$port" --accept-new-certificate 2>"$work/crawl.log") \
        || { echo "pagecrawler failed ($?):" >&2; tail -n 5 "$work/crawl.log" >&2; exit 1; }
    elapsed "$start"
    find "$work/crawl" -type f | wc -l >"$work/files"
}

# The median of $runs crawls against devicesim with the given options; sets crawlTime and crawlFiles.
crawlCase() {
    startSimulator "$@"
    local times=()
    for ((run = 0; run < runs; ++run)); do
        times+=("$(crawlOnce)")
    done
    stopSimulator
    crawlTime=$(printf '%s\n' "${times[@]}" | median)
    crawlFiles=$(cat "$work/files")
}

crawlCase
keepAlive=$crawlTime keepAliveFiles=$crawlFiles
crawlCase --close-after "$closeEvery"
closing=$crawlTime closingFiles=$crawlFiles
dropping=
if "$build/bin/devicesim" --help 2>/dev/null | grep -q -- --drop-after; then
    crawlCase --drop-after "$closeEvery"
    dropping=$crawlTime droppingFiles=$crawlFiles
fi

startSimulator
base=https://127.0.0.1:$port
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

times=()
for ((run = 0; run < runs; ++run)); do
    rm -rf "$work/curl"
    start=$(now)
    curl --silent --show-error --fail --compressed --create-dirs --http1.1 \
        --cacert "$HOME/.tavi/devicesim/server.pem" \
        --cert "$build/share/tavi/hmi_cert.pem" --key "$build/share/tavi/hmi_private.key" \
        --config "$work/curl.config"
    times+=("$(elapsed "$start")")
done
stopSimulator
sequential=$(printf '%s\n' "${times[@]}" | median)
fetched=$(find "$work/curl" -type f | wc -l)

printf 'device: %d parameter pages, %d requests per crawl, answers delayed %d ms; medians of %d runs\n' \
    "$pages" "$count" "$delay" "$runs"
printf 'pagecrawler, keep-alive server:              %8.3f s  (%d files)\n' "$keepAlive" "$keepAliveFiles"
printf 'pagecrawler, "Connection: close" every %3d:  %8.3f s  (%d files)\n' "$closeEvery" "$closing" "$closingFiles"
[ -n "$dropping" ] &&
    printf 'pagecrawler, dropped every %3d:              %8.3f s  (%d files)\n' "$closeEvery" "$dropping" "$droppingFiles"
printf 'curl (sequential, one connection):           %8.3f s  (%d files)\n' "$sequential" "$fetched"
awk -v s="$sequential" -v c="$keepAlive" 'BEGIN { printf "ratio curl / pagecrawler:                    %8.2f\n", s / c }'
awk -v k="$keepAlive" -v c="$closing" 'BEGIN { printf "ratio closing / keep-alive:                  %8.2f\n", c / k }'
[ -n "$dropping" ] &&
    awk -v k="$keepAlive" -v c="$dropping" 'BEGIN { printf "ratio dropped / keep-alive:                  %8.2f\n", c / k }'
exit 0
