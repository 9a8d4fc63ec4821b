#!/usr/bin/env bash
# One bounded libFuzzer run over a copy of the seed corpus, so that what the
# run adds never lands in the repository. Fails on any crash, leak, time-out
# or sanitizer report (libFuzzer then exits non-zero).
set -euo pipefail
harness=$1 corpus=$2 dict=$3 work=$4 seconds=$5
rm -rf "$work"
mkdir -p "$work/corpus" "$work/artifacts"
cp -r "$corpus"/. "$work/corpus/"
args=(-max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1
      -artifact_prefix="$work/artifacts/")
[[ -f $dict ]] && args+=(-dict="$dict")
exec "$harness" "${args[@]}" "$work/corpus"
