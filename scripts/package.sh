#!/usr/bin/env bash
# Builds the .deb from build/ and checks it as a distribution would: lintian without
# errors or warnings (its informational notes are printed, not failed on) and the
# AppStream metainfo with appstreamcli. Run after a build of build/ (test.sh runs it).
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --build build -j"$(nproc)" >/dev/null
(cd build && cpack -G DEB >/dev/null 2>&1)
deb=$(ls -t build/talvexredo_*.deb | head -1)
echo "package: $deb"
# lintian warns against root, not about the package: that line is left out.
status=0
report=$(lintian -I --fail-on error,warning "$deb" 2>&1) || status=$?
printf '%s\n' "$report" | grep -v 'running with root privileges' || true
if [ "$status" -ne 0 ]; then
  echo "package: lintian found errors or warnings" >&2
  exit 1
fi
appstreamcli validate --no-net build/packaging/*.metainfo.xml
