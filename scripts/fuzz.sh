#!/usr/bin/env bash
# Runs every fuzz target for the given number of seconds (default 30) on its
# seeds, four at a time, in the sanitizer build (./build-fuzz); fails on any
# finding, which is kept in build-fuzz/fuzz/findings. The corpus each run
# grows stays in build-fuzz/fuzz/corpus/<target> for the next run.
#   bash scripts/fuzz.sh [seconds]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/clang-build.sh"
seconds=${1:-30}
fuzz=$TAVI_FUZZ_BUILD/fuzz
seeds=$fuzz/seeds
mkdir -p "$fuzz/findings" "$fuzz/logs"

# target, its seeds, its options
targets=(
    "fuzz_HttpClientParser|$seeds|-dict=$TAVI_ROOT/fuzz/http.dict"
    "fuzz_HttpRequestReader|$seeds/fuzz_HttpRequestReader|"
    "fuzz_MenuSaxHandler|$seeds/fuzz_MenuSaxHandler|-dict=$TAVI_ROOT/fuzz/xml.dict"
    "fuzz_LanguageBinary|$seeds/fuzz_LanguageBinary|"
    "fuzz_LanguageBinaryReader|$seeds/fuzz_LanguageBinaryReader|"
    "fuzz_TranslationXml|$seeds/fuzz_TranslationXml|-dict=$TAVI_ROOT/fuzz/xml.dict"
    "fuzz_MenuReader|$seeds/fuzz_MenuReader|"
    "fuzz_MenuFileWriter||"
)

run_target() {
    local name=$1 seed=$2 options=$3
    mkdir -p "$fuzz/corpus/$name"
    # shellcheck disable=SC2086
    "$TAVI_FUZZ_BUILD/bin/$name" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$fuzz/findings/$name-" $options \
        "$fuzz/corpus/$name" $seed >"$fuzz/logs/$name.log" 2>&1
}

declare -A pids
for entry in "${targets[@]}"; do
    IFS='|' read -r name seed options <<<"$entry"
    while [ "$(jobs -rp | wc -l)" -ge 4 ]; do
        wait -n || true
    done
    run_target "$name" "$seed" "$options" &
    pids[$name]=$!
done

failed=0
for name in "${!pids[@]}"; do
    if wait "${pids[$name]}"; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$fuzz/logs/$name.log")
        echo "$name: ${runs:-?} runs in ${seconds} s, no finding"
    else
        failed=1
        echo "$name: FINDING (log: $fuzz/logs/$name.log)"
        tail -40 "$fuzz/logs/$name.log"
    fi
done
exit $failed
