#!/usr/bin/env bash
# Runs the fuzz targets built in BUILD/fuzzers/ (the fuzz build, see fuzz/CMakeLists.txt).
#
#   fuzz/run.sh run BUILD SECONDS JOBS
#       Fuzzes every target for SECONDS, JOBS targets at once, starting from its
#       committed corpus fuzz/corpus/<target>/ and from what earlier runs found, kept in
#       BUILD/fuzz-found/<target>/. An input that crashes, breaks a sanitizer's rule,
#       takes more than 1 s or more than 2 GB is written to BUILD/fuzz-crashes/<target>/
#       and makes the run fail. Logs are in BUILD/fuzz-logs/.
#   fuzz/run.sh merge BUILD
#       Adds to the committed corpus of every target the few inputs of what was found
#       that reach code its corpus does not reach yet; the corpus keeps what it has.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mode=${1:?usage: fuzz/run.sh run BUILD SECONDS JOBS | merge BUILD}
build=$(cd "${2:?the fuzz build folder}" && pwd)
targets=()
for exe in "$build"/fuzzers/fuzz_*; do
    [ -x "$exe" ] && targets+=("${exe##*/fuzz_}")
done
if [ ${#targets[@]} -eq 0 ]; then
    echo "no fuzz targets in $build/fuzzers" >&2
    exit 1
fi

# The options every run of a target takes: its dictionary, and the limits.
options() {
    local dict="$here/dict/$1.dict"
    [ -f "$dict" ] && echo "-dict=$dict"
    echo "-timeout=1 -rss_limit_mb=2048 -print_final_stats=1"
}

fuzz_one() {
    local t=$1 seconds=$2
    local found="$build/fuzz-found/$t" corpus="$here/corpus/$t" crashes="$build/fuzz-crashes/$t/"
    mkdir -p "$found" "$corpus" "$crashes"
    "$build/fuzzers/fuzz_$t" "$found" "$corpus" $(options "$t") -max_total_time="$seconds" \
        -artifact_prefix="$crashes" >"$build/fuzz-logs/$t.log" 2>&1
    echo $? >"$build/fuzz-logs/$t.status"
}

case "$mode" in
run)
    seconds=${3:?seconds per target}
    jobs=${4:-1}
    mkdir -p "$build/fuzz-logs"
    rm -f "$build"/fuzz-logs/*.status
    for t in "${targets[@]}"; do
        while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 1; done
        echo "fuzzing $t for ${seconds} s"
        fuzz_one "$t" "$seconds" &
    done
    wait
    failed=0
    for t in "${targets[@]}"; do
        log="$build/fuzz-logs/$t.log"
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
        size=$(find "$build/fuzz-found/$t" "$here/corpus/$t" -type f | wc -l)
        if [ "$(cat "$build/fuzz-logs/$t.status" 2>/dev/null)" = 0 ]; then
            echo "$t: ${runs:-?} executions, corpus of $size inputs, no finding"
        else
            failed=1
            echo "$t: FAILED after ${runs:-?} executions; see $log and $build/fuzz-crashes/$t/"
            grep -E '^(==[0-9]+==ERROR|SUMMARY|broken:)' "$log" | head -5
        fi
    done
    exit $failed
    ;;
merge)
    # Edges only, without hit counts: the corpus stays a few small files per target,
    # and a run rebuilds the rest from it in seconds.
    mkdir -p "$build/fuzz-logs"
    for t in "${targets[@]}"; do
        mkdir -p "$build/fuzz-found/$t" "$here/corpus/$t"
        before=$(find "$here/corpus/$t" -type f | wc -l)
        "$build/fuzzers/fuzz_$t" -merge=1 -use_counters=0 "$here/corpus/$t" "$build/fuzz-found/$t" $(options "$t") \
            >"$build/fuzz-logs/$t.merge.log" 2>&1 || { echo "$t: merge failed" >&2; exit 1; }
        after=$(find "$here/corpus/$t" -type f | wc -l)
        echo "$t: $((after - before)) inputs added, $after in fuzz/corpus/$t"
    done
    ;;
*)
    echo "usage: fuzz/run.sh run BUILD SECONDS JOBS | merge BUILD" >&2
    exit 2
    ;;
esac
