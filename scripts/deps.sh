#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, and nothing when all are present.
# Each list in scripts/packages.d names the packages of one area, so areas add theirs without touching this file.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mapfile -t wanted < <(cat "$here"/packages.d/*.txt | sed 's/#.*//' | tr -s ' \t' '\n' | sed '/^$/d' | sort -u)
missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "deps: installing ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
# A desktop's daily update may hold apt's locks at boot: wait up to ten minutes for them instead of
# failing. apt waits for dpkg's lock itself; the package lists' lock it does not wait for, so the
# update is tried again while another apt holds that one.
lock_wait=600
apt_wait=(-o DPkg::Lock::Timeout=$lock_wait)
deadline=$((SECONDS + lock_wait))
while ! out=$("${sudo_cmd[@]}" apt-get "${apt_wait[@]}" update -qq 2>&1); do
  if ! grep -q 'Could not get lock' <<<"$out" || [ $SECONDS -ge $deadline ]; then
    printf '%s\n' "$out" >&2
    exit 1
  fi
  [ -n "${waited:-}" ] || echo "deps: waiting for another apt to finish"
  waited=1
  sleep 5
done
[ -z "$out" ] || printf '%s\n' "$out"
"${sudo_cmd[@]}" apt-get "${apt_wait[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
