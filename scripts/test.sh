#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds everything and runs every test: the suite as
# built for use, the package's checks, the suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer, and a short run of every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
echo "test: the sources are formatted (.clang-format)"
bash scripts/format.sh --check
# The compiler cache serves any clone of the tree, wherever it lies.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
export QT_QPA_PLATFORM=offscreen

echo "test: the suite (build/)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 300

echo "test: the package (lintian, appstreamcli)"
bash scripts/package.sh

echo "test: the suite under ASan and UBSan (build-asan/)"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALVEX_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$(nproc)" >/dev/null
# Qt and fontconfig keep allocations until exit; leaks are the fuzz run's business.
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$(nproc)" --timeout 600

echo "test: every fuzz target for a moment"
bash scripts/fuzz.sh "${TALVEX_FUZZ_SECONDS:-15}"
