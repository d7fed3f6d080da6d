#!/usr/bin/env bash
# Installs what is missing, builds the program, talvex-import and the service (nothing
# else), starts the stand-in HR service on 127.0.0.1 port $TALVEX_PORT (8765 unless
# set; unless one already answers there) with its data in build/service-data, points
# the application directory at it and starts the desktop program. Without a display
# the program runs under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
if [ -x build/app/talvexredo ] && [ -x build/app/talvex-service ]; then
  echo "run: bringing the program and the service up to date…"
else
  echo "run: building the program and the service (the first build takes a few minutes)…"
fi
# The compiler cache serves any clone of the tree, wherever it lies, as in scripts/test.sh.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Only what is run here; the tests are built by scripts/test.sh.
cmake --build build -j"$(nproc)" --target talvexredo talvex-import talvex-service

port="${TALVEX_PORT:-8765}"
url="http://127.0.0.1:$port"
service_pid=""
if curl -s -o /dev/null -d '' "$url/Service.nd?act=inquireResumeState"; then
  echo "A service already answers at $url."
else
  build/app/talvex-service --port "$port" --data build/service-data > build/service.log 2>&1 &
  service_pid=$!
  trap '[ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null' EXIT INT TERM
  for _ in $(seq 1 100); do
    grep -q "listening on" build/service.log 2>/dev/null && break
    sleep 0.1
  done
  # The service repeats its seeded password at every start, even after it was changed.
  grep -v '^demo account:' build/service.log || true
fi
echo "run: the demo account is demo; its password is talvex123 unless it was changed."
if [ -n "$service_pid" ]; then
  echo "run: a changed password stays in build/service-data; remove that directory to start afresh."
fi

config=build/app/system.webconfig
if [ ! -f "$config" ]; then
  (umask 077; printf '[web]\nurl=%s\ndicUrl=%s\n' "$url" "$url" > "$config")
elif ! grep -qx "url=$url" "$config" || ! grep -qx "dicUrl=$url" "$config"; then
  # Another TALVEX_PORT than last time: the program follows the service to its port.
  echo "run: pointing build/app/system.webconfig at $url"
  grep -q '^\[web\]$' "$config" || printf '[web]\n' >> "$config"
  sed -i -e "s|^url=.*|url=$url|" -e "s|^dicUrl=.*|dicUrl=$url|" "$config"
  grep -q '^url=' "$config" || sed -i "s|^\[web\]\$|[web]\nurl=$url|" "$config"
  grep -q '^dicUrl=' "$config" || sed -i "s|^\[web\]\$|[web]\ndicUrl=$url|" "$config"
fi

echo "run: starting the program"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  build/app/talvexredo
else
  echo "No display here: running the program under Xvfb (nothing to see on this screen)."
  xvfb-run -a -s "-screen 0 1280x800x24" build/app/talvexredo
fi
