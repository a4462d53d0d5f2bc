#!/usr/bin/env bash
# Runs one fuzz target for FUZZ_SECONDS (default 20) on its corpus: the seeds our fixture writer made, the corpus
# grown by earlier runs, and, for the image readers, the real recorded files. Any crash, leak or input slower than
# one second fails the run and leaves the input under artifacts/.
set -euo pipefail
bin=$1 name=$2 corpus_root=$3 seed_root=$4 fixtures=${5:-}
seconds=${FUZZ_SECONDS:-20}
kind=${name#fuzz_}
corpus=$corpus_root/$kind
artifacts=$corpus_root/../artifacts/$kind
mkdir -p "$corpus" "$artifacts"
dirs=("$corpus")
[ -d "$seed_root/$kind" ] && dirs+=("$seed_root/$kind")
case $kind in
    ibt_file | live_image) [ -n "$fixtures" ] && [ -d "$fixtures" ] && dirs+=("$fixtures") ;;
esac
# The text readers try long inputs from the start (libFuzzer otherwise grows lengths slowly from the shortest
# seeds, and a short run never passes a few kilobytes).
lengths=()
case $kind in
    yaml | outline | session_text) lengths=(-len_control=0) ;;
esac
exec "$bin" -max_total_time="$seconds" -timeout=1 -rss_limit_mb=2048 -max_len=1048576 "${lengths[@]}" \
    -print_final_stats=1 -artifact_prefix="$artifacts/" "${dirs[@]}"
