#!/usr/bin/env bash
# Regenerates docs/screenshots/*.png: the login window, the main panel signed
# in at a fresh stand-in service, the import wizard's pages and the resume
# editor, drawn under Xvfb with the Chinese fonts.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target talvexredo talvex-service talvex-screenshots

data=$(mktemp -d)
build/app/talvex-service --port 0 --data "$data" > "$data/service.log" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null; rm -rf "$data"' EXIT
for _ in $(seq 1 100); do
  grep -q "listening on" "$data/service.log" && break
  sleep 0.1
done
url=$(sed -n 's/^listening on //p' "$data/service.log")
mkdir -p docs/screenshots
xvfb-run -a -s "-screen 0 1280x800x24" build/tools/talvex-screenshots "$PWD/build/app" "$url" "$PWD/docs/screenshots" \
  "$PWD/tests/data"
echo "Written: docs/screenshots/*.png"
