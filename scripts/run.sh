#!/usr/bin/env bash
# Installs what is missing, builds, and starts the stand-in HR service on
# 127.0.0.1:8765 with its data in build/service-data. The application directory
# build/app is pointed at it. Ctrl+C stops the service.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"

port="${TALVEX_PORT:-8765}"
config=build/app/system.webconfig
if [ ! -f "$config" ]; then
  umask 077
  printf '[web]\nurl=http://127.0.0.1:%s\ndicUrl=http://127.0.0.1:%s\n' "$port" "$port" > "$config"
fi

exec build/app/talvex-service --port "$port" --data build/service-data
