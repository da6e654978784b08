#!/usr/bin/env bash
# The Debian packages: built by scripts/package.sh, checked by lintian (no
# error), installed with apt-get, run (shelvane-cli --version, a short script
# on the simulator, shelvane-server started as its unit starts it and
# answering /api/v1/health), purged, and nothing of theirs left but the
# system user, which Debian's policy keeps.
set -euo pipefail
cd "$(dirname "$0")/../.."

source scripts/lib/packages.sh
install_missing lintian curl adduser

bash scripts/package.sh

echo "== lintian"
lintian --tag-display-limit 0 dist/*.deb | tee build-package/lintian.txt
if grep -q '^E:' build-package/lintian.txt; then
  echo "lintian reports errors" >&2
  exit 1
fi

packages=(shelvane shelvane-cli shelvane-server)
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
  DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "${packages[@]}" >/dev/null 2>&1 || true
}
trap cleanup EXIT

echo "== install"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq ./dist/*.deb
[ "$(shelvane-cli --version)" = "shelvane-cli $(sed -n 's/^project(Shelvane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)" ]
out=$(printf 'add-gateway gateway=1 pan=1 channel=80 usb=CC01\nrun ms=100\nadd-node ieee=aabbccddeeff0001 number=2 screen=2.9 gateway=1\nrun ms=200\nshow-pan\n' |
  shelvane-cli -)
echo "$out"
grep -qx 'message: Add Gateway Success!' <<<"$out"
man -w shelvane shelvane-cli shelvane-server >/dev/null

echo "== shelvane-server as its unit starts it"
unit=/lib/systemd/system/shelvane-server.service
user=$(sed -n 's/^User=//p' "$unit")
state=/var/lib/$(sed -n 's/^StateDirectory=//p' "$unit")
exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
id "$user"
grep -q -- '--listen 127.0.0.1:' <<<"$exec_start"
for option in NoNewPrivileges=yes ProtectSystem=strict ProtectHome=yes PrivateTmp=yes; do
  grep -qx "$option" "$unit"
done
# systemd makes the state folder; here it is made as StateDirectory= makes it.
# The unit's port, 8080, may be taken on a shared machine: a free one instead.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
install -d -o "$user" -g "$user" -m 0750 "$state"
read -r -a command <<<"${exec_start/127.0.0.1:8080/127.0.0.1:$port}"
runuser -u "$user" -- env STATE_DIRECTORY="$state" "${command[@]}" &
server=$!
health=""
for _ in $(seq 100); do
  health=$(curl -fsS --max-time 2 "http://127.0.0.1:$port/api/v1/health" 2>/dev/null) && break
  sleep 0.1
done
echo "health: $health"
[ -n "$health" ]
kill "$server"
wait "$server" || true
server=""
[ "$(stat -c %U "$state")" = "$user" ]

echo "== purge"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "${packages[@]}"
left=""
for path in /usr/bin/shelvane /usr/bin/shelvane-cli /usr/bin/shelvane-server /usr/share/shelvane \
  /usr/share/doc/shelvane /usr/share/doc/shelvane-cli /usr/share/doc/shelvane-server "$unit" "$state" \
  /usr/share/applications/shelvane.desktop /usr/share/icons/hicolor/scalable/apps/shelvane.svg \
  /usr/share/man/man1/shelvane.1.gz; do
  [ -e "$path" ] && left="$left $path"
done
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 && left="$left package:$p"
done
if [ -n "$left" ]; then
  echo "left after purge:$left" >&2
  exit 1
fi
echo "purged; the system user $user stays, as Debian's policy keeps it"
