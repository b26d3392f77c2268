#!/usr/bin/env bash
# Crawl benchmark: a generated device of 3000 parameter pages served by
# devicesim; pagecrawler's whole crawl against a server that keeps the
# connection, against one that closes it every 100 answers ("Connection:
# close" by --close-after; also the abrupt close of --drop-after where devicesim
# has it), and curl fetching the same URLs one after the other over one
# keep-alive connection (one curl process, --compressed, the client
# certificate). Where nginx is installed, the same again against nginx serving
# the same files: a server that resumes TLS sessions and answers faster than
# the simulator, keeping its connections or closing each after 100 answers
# (keepalive_requests, with "Connection: close"). The cases take turns run by
# run; prints the median time of each and the ratios.
#   bench/crawl/crawl_bench.sh [build directory] [pages] [delay ms] [runs]
# The delay (devicesim --delay, from each request's arrival) stands for the
# device's latency; loopback has next to none. nginx has no delay.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
pages=${2:-3000}
delay=${3:-0}
runs=${4:-5}
closeEvery=100
work=$(mktemp -d)
servers=()
ports=()
stopServers() {
    local pid
    for pid in "${servers[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    servers=()
}
cleanup() {
    stopServers
    rm -rf "$work"
}
trap cleanup EXIT
export HOME=$work/home
mkdir -p "$HOME"

# Small pages as parameter pages mostly are, with a large chunked one now and then.
"$build/bin/devicegen" --pages "$pages" --large-every 100 \
    --parameters "$root/data/device/parameters.txt" "$work/device" >/dev/null

# Starts a devicesim with the given options; appends its process and port
# to servers and ports.
startSimulator() {
    local out=$work/devicesim.${#servers[@]}
    mkfifo "$out"
    "$build/bin/devicesim" --require-client-cert --delay "$delay" "$@" "$work/device" \
        >"$out" 2>/dev/null &
    servers+=($!)
    local port
    exec 3<"$out"
    read -r -t 60 -u 3 _ port
    read -r -t 60 -u 3 _ _
    exec 3<&-
    ports+=("$port")
}

freePort() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# Starts nginx on the device with the simulator's server pair, closing each
# connection after the given number of answers; appends its process and port
# to servers and ports.
startNginx() {
    local requests=$1 port dir=$work/nginx.${#servers[@]}
    port=$(freePort)
    mkdir -p "$dir/tmp"
    sed -e "s|@DIR@|$dir|g; s|@PORT@|$port|; s|@REQUESTS@|$requests|; s|@DEVICE@|$work/device|; s|@USER@|$(id -un)|" \
        -e "s|@CERT@|$HOME/.tavi/devicesim/server.pem|; s|@KEY@|$HOME/.tavi/devicesim/server.key|" \
        "$root/bench/crawl/nginx.conf.in" >"$dir/nginx.conf"
    nginx -c "$dir/nginx.conf" -p "$dir" 2>"$dir/start.log" &
    servers+=($!)
    local tries
    for ((tries = 0; tries < 100; ++tries)); do
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
        sleep 0.1
    done
    ((tries < 100)) || { echo "nginx did not start:" >&2; cat "$dir/start.log" "$dir/error.log" >&2; exit 1; }
    ports+=("$port")
}

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }'; }
median() { sort -n | awk '{ v[NR] = $1 } END { printf "%.3f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One crawl of the simulator on the given port into a fresh directory;
# appends its time to $work/times.<case> and its file count to $work/files.<case>.
crawlOnce() {
    local case=$1 port=$2
    rm -rf "$work/crawl"
    mkdir -p "$work/crawl"
    local start
    start=$(now)
    (cd "$work/crawl" && "$build/bin/pagecrawler" "127.0.0.1:$port" --accept-new-certificate 2>"$work/crawl.log") \
        || { echo "pagecrawler failed ($?):" >&2; tail -n 5 "$work/crawl.log" >&2; exit 1; }
    elapsed "$start" >>"$work/times.$case"
    echo >>"$work/times.$case"
    find "$work/crawl" -type f | wc -l >"$work/files.$case"
}

# The URLs the crawler requests, in its order, each saved under its file name as well.
curlConfig() {
    local base=https://127.0.0.1:$1
    {
        for target in /cgi/menu /cgi/confnodes /cgi/funclist /cgi/io "/cgi/eventex?cmd=all" /en-US-IEC.bin /cgi/fbnames; do
            echo "$target"
        done
        grep -o 'url="content_parameter.html?pmenu=[^"]*"' "$work/device/cgi/menu" \
            | sed 's|url="content_parameter.html?pmenu=\(.*\)"|/cgi/parameterex?cmd=read\&pmenu=\1|'
    } | while read -r target; do
        printf 'url = "%s%s"\noutput = "%s/%s"\n' "$base" "$target" "$work/curl" "$(echo "$target" | tr '?&=' '___')"
    done
}

# One curl over the URLs of the given configuration; appends to $work/times.<case>.
curlOnce() {
    local case=$1
    rm -rf "$work/curl"
    local start
    start=$(now)
    curl --silent --show-error --fail --compressed --create-dirs --http1.1 \
        --cacert "$HOME/.tavi/devicesim/server.pem" \
        --cert "$build/share/tavi/hmi_cert.pem" --key "$build/share/tavi/hmi_private.key" \
        --config "$work/$case.config"
    elapsed "$start" >>"$work/times.$case"
    echo >>"$work/times.$case"
    find "$work/curl" -type f | wc -l >"$work/files.$case"
}

# Every case against a server of its own, started once; the runs take
# turns, so a machine that slows down for a while slows every case alike.
cases=()
declare -A portOf
# Starts a server by the given command and names its case.
serve() {
    local case=$1
    shift
    "$@"
    cases+=("$case")
    portOf[$case]=${ports[-1]}
}
serve keepAlive startSimulator
serve closing startSimulator --close-after "$closeEvery"
if "$build/bin/devicesim" --help 2>/dev/null | grep -q -- --drop-after; then
    serve dropping startSimulator --drop-after "$closeEvery"
fi
startSimulator
curlConfig "${ports[-1]}" >"$work/curl.config"
curls=(curl)
count=$(grep -c '^url' "$work/curl.config")
if command -v nginx >/dev/null; then
    serve nginxKeepAlive startNginx 1000000
    serve nginxClosing startNginx "$closeEvery"
    startNginx 1000000
    curlConfig "${ports[-1]}" >"$work/curlNginx.config"
    curls+=(curlNginx)
fi

for ((run = 0; run < runs; ++run)); do
    for case in "${cases[@]}"; do
        crawlOnce "$case" "${portOf[$case]}"
    done
    for case in "${curls[@]}"; do
        curlOnce "$case"
    done
done
stopServers

timeOf() { grep . "$work/times.$1" | median; }
filesOf() { cat "$work/files.$1"; }
keepAlive=$(timeOf keepAlive)
closing=$(timeOf closing)
sequential=$(timeOf curl)

printf 'device: %d parameter pages, %d requests per crawl, answers delayed %d ms; medians of %d runs, taking turns\n' \
    "$pages" "$count" "$delay" "$runs"
printf 'devicesim:\n'
printf 'pagecrawler, keep-alive server:              %8.3f s  (%d files)\n' "$keepAlive" "$(filesOf keepAlive)"
printf 'pagecrawler, "Connection: close" every %3d:  %8.3f s  (%d files)\n' "$closeEvery" "$closing" "$(filesOf closing)"
[ -f "$work/times.dropping" ] &&
    printf 'pagecrawler, dropped every %3d:              %8.3f s  (%d files)\n' "$closeEvery" "$(timeOf dropping)" "$(filesOf dropping)"
printf 'curl (sequential, one connection):           %8.3f s  (%d files)\n' "$sequential" "$(filesOf curl)"
awk -v s="$sequential" -v c="$keepAlive" 'BEGIN { printf "ratio curl / pagecrawler:                    %8.2f\n", s / c }'
awk -v k="$keepAlive" -v c="$closing" 'BEGIN { printf "ratio closing / keep-alive:                  %8.2f\n", c / k }'
[ -f "$work/times.dropping" ] &&
    awk -v k="$keepAlive" -v c="$(timeOf dropping)" 'BEGIN { printf "ratio dropped / keep-alive:                  %8.2f\n", c / k }'
if [ -f "$work/times.curlNginx" ]; then
    nginxKeepAlive=$(timeOf nginxKeepAlive)
    nginxClosing=$(timeOf nginxClosing)
    nginxCurl=$(timeOf curlNginx)
    printf 'nginx, the same files:\n'
    printf 'pagecrawler, keep-alive:                     %8.3f s  (%d files)\n' "$nginxKeepAlive" "$(filesOf nginxKeepAlive)"
    printf 'pagecrawler, closing after %3d answers:      %8.3f s  (%d files)\n' "$closeEvery" "$nginxClosing" "$(filesOf nginxClosing)"
    printf 'curl (sequential, one connection):           %8.3f s  (%d files)\n' "$nginxCurl" "$(filesOf curlNginx)"
    awk -v s="$nginxCurl" -v c="$nginxKeepAlive" 'BEGIN { printf "ratio curl / pagecrawler:                    %8.2f\n", s / c }'
    awk -v k="$nginxKeepAlive" -v c="$nginxClosing" 'BEGIN { printf "ratio closing / keep-alive:                  %8.2f\n", c / k }'
fi
exit 0
