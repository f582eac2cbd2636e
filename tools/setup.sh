#!/bin/sh
# Installs the Debian 12 packages that building the library, its example and
# its tests need, and only those missing.  Runs as root, or as a user who may
# use sudo.  Further package names given as arguments are installed the same
# way (.ci/run adds the fuzzing compiler).
set -eu

packages="cmake g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev binutils libgfortran5 libmemkind-dev libomp-dev libdw-dev libmpfr-dev $*"
missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -n "$missing" ] || exit 0

if [ "$(id -u)" -eq 0 ]; then
    as_root=""
elif command -v sudo >/dev/null 2>&1; then
    as_root="sudo"
else
    echo "setup: installing$missing needs root or sudo" >&2
    exit 1
fi
echo "setup: installing$missing"
$as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
# shellcheck disable=SC2086  # one word per package
$as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing
