#!/usr/bin/env bash
# Runs the libFuzzer harnesses for longer than the test suite does.
#   scripts/fuzz.sh [--runs N] [SECONDS] [HARNESS...]
# SECONDS per harness (default 600); with --runs a harness also stops once it
# has run N inputs. No harness named: all of them. Each runs
# on a work corpus in build-fuzz/corpus-work/<harness>, seeded from
# fuzz/corpus/<harness> and kept between runs, so coverage grows over several
# sessions without touching the repository. A crash, leak or time-out input is
# kept in build-fuzz/crashes/<harness>/ and the script ends non-zero. Every
# run's figures are added to build-fuzz/fuzz-ledger.txt, so executions can be
# summed over runs.
# Build first: cmake --preset fuzz && cmake --build --preset fuzz
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=600
runs=
if [[ ${1:-} == --runs ]]; then
  if [[ ! ${2:-} =~ ^[0-9]+$ ]]; then
    echo "--runs wants a number" >&2
    exit 2
  fi
  runs=$2
  shift 2
fi
if [[ ${1:-} =~ ^[0-9]+$ ]]; then
  seconds=$1
  shift
fi
bin=build-fuzz/fuzz
if [[ ! -d $bin ]]; then
  echo "no harnesses in $bin: configure and build the fuzz preset first" >&2
  exit 2
fi
harnesses=("$@")
if ((${#harnesses[@]} == 0)); then
  for d in fuzz/corpus/*/; do harnesses+=("$(basename "$d")"); done
fi
export QT_QPA_PLATFORM=offscreen
# The file harnesses write their input to a temporary folder on every run:
# memory is many times quicker than the disk for that.
if [[ -z ${TMPDIR:-} && -d /dev/shm && -w /dev/shm ]]; then
  export TMPDIR=/dev/shm
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/fuzz/lsan.supp}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
failed=()
summary=()
for h in "${harnesses[@]}"; do
  exe=$bin/$h
  if [[ ! -x $exe ]]; then
    echo "no harness called $h" >&2
    failed+=("$h")
    continue
  fi
  # Absolute: a harness works in a folder of its own.
  work=$PWD/build-fuzz/corpus-work/$h
  crashes=$PWD/build-fuzz/crashes/$h
  mkdir -p "$work" "$crashes"
  cp -rn fuzz/corpus/"$h"/. "$work"/
  # Resident size climbs by a few hundred bytes a run under ASan (the
  # allocator keeps what it freed; libFuzzer's own tables grow) while the live
  # heap stays small: 4 GB lets a harness reach 10^7 runs.
  # libFuzzer's time-out is wall-clock time: a harness at nice 19 beside a
  # full build can wait more than 10 s for a core with one input in hand (a
  # ZIP input that runs in under a millisecond was reported so). 60 s still
  # catches a real hang.
  args=(-max_total_time="$seconds" -rss_limit_mb=4096 -timeout=60 -print_final_stats=1
        -artifact_prefix="$crashes/")
  [[ -n $runs ]] && args+=(-runs="$runs")
  [[ -f fuzz/dict/$h.dict ]] && args+=(-dict="$PWD/fuzz/dict/$h.dict")
  log=$PWD/build-fuzz/crashes/$h.log
  echo "=== $h: ${seconds} s"
  # In a session of its own the harness is scheduled as a group of its own
  # (the kernel's autogroups), where its nice value alone would still give it
  # an equal share beside the user's builds: the group is made nice too.
  setsid nice -n 15 "$exe" "${args[@]}" "$work" >"$log" 2>&1 &
  pid=$!
  trap 'kill "$pid" 2>/dev/null' INT TERM
  # Only once it leads its own session: before that, the group is still ours.
  for _ in {1..200}; do
    [[ $(ps -o sid= -p "$pid" 2>/dev/null | tr -d ' ') == "$pid" ]] && break
    sleep 0.01
  done
  if [[ $(ps -o sid= -p "$pid" 2>/dev/null | tr -d ' ') == "$pid" && -w /proc/$pid/autogroup ]]; then
    echo 19 >"/proc/$pid/autogroup" 2>/dev/null
  fi
  wait "$pid"
  rc=$?
  trap - INT TERM
  execs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | awk '{print $2}' | tail -1)
  last=$(grep -E '^#[0-9]+.*(cov|ft):' "$log" | tail -1)
  cov=$(sed -n 's/.*cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.*ft: \([0-9]*\).*/\1/p' <<<"$last")
  line="$h: executions ${execs:-?}, cov ${cov:-?}, ft ${ft:-?}, corpus $(find "$work" -type f | wc -l) files"
  if ((rc != 0)); then
    line+=", FAILED (exit $rc; input and log in $crashes, $log)"
    failed+=("$h")
    grep -E 'ERROR|SUMMARY|runtime error|qFatal' "$log" | head -5
  fi
  echo "$line"
  echo "$(date -u +%FT%TZ) $(git rev-parse --short HEAD 2>/dev/null) $line" >>build-fuzz/fuzz-ledger.txt
  summary+=("$line")
done
echo "=== summary"
printf '%s\n' "${summary[@]}"
if ((${#failed[@]})); then
  echo "failed: ${failed[*]}"
  exit 1
fi
