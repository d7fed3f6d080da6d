#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) and runs each for a while.
#   bash scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET ...]
# Targets: xlsx xls csv recordset_xml filter reply resume sheetxml mhtml docx (all by default), 60 s each by default.
# The corpus grows in build-fuzz/corpus/<target>, seeded from fuzz/corpus/<target>.
# An input that crashes, leaks or hangs a target is left in build-fuzz/artifacts/<target>/
# and the script fails: copy it into fuzz/corpus/<target>/ once mended, so the ordinary
# test run (FuzzCorpusReplay) replays it from then on.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
targets=("$@")
((${#targets[@]})) || targets=(xlsx xls csv recordset_xml filter reply resume sheetxml mhtml docx ledger)

bash scripts/setup.sh
# The compiler cache serves any clone of the tree, wherever it lies.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
echo "fuzz: building the targets with clang (build-fuzz/)"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DTALVEX_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j"$(nproc)" >/dev/null

# Fixtures of the test suite seed the targets they fit.
extra_seeds() {
  case "$1" in
    resume) echo tests/data/resumes ;;
    mhtml) echo tests/data/resumes/forms ;;
    recordset_xml) echo appdata/template ;;
  esac
}

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/fuzz/lsan.supp
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
failed=()
for target in "${targets[@]}"; do
  corpus=build-fuzz/corpus/$target
  artifacts=build-fuzz/artifacts/$target
  mkdir -p "$corpus" "$artifacts"
  echo "fuzz: $target for ${seconds}s"
  if ! build-fuzz/fuzz/fuzz_"$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len=1048576 -print_final_stats=1 -artifact_prefix="$artifacts/" \
      "$corpus" "fuzz/corpus/$target" $(extra_seeds "$target") > "build-fuzz/$target.log" 2>&1; then
    failed+=("$target")
    tail -n 40 "build-fuzz/$target.log"
  else
    grep -E "^stat::number_of_executed_units|^Done" "build-fuzz/$target.log" | tr '\n' ' '
    echo
  fi
done
if ((${#failed[@]})); then
  echo "fuzz: failures in ${failed[*]}; the inputs are in build-fuzz/artifacts/"
  exit 1
fi
echo "fuzz: nothing found"
