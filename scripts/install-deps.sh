#!/bin/sh
# Installs every Debian package Quorvane needs to build, run and test.
# Idempotent: installs only what is missing.
set -eu

PACKAGES="
build-essential
cmake
ninja-build
pkg-config
git
qt6-base-dev
qt6-base-dev-tools
libgl-dev
libsqlite3-dev
sqlite3
libvmime-dev
libcurl4-openssl-dev
libssl-dev
libzip-dev
zip
unzip
libsodium-dev
libhunspell-dev
hunspell-en-us
libgtest-dev
libgmock-dev
libbenchmark-dev
dovecot-pop3d
python3
python3-aiosmtpd
python3-cryptography
libpython3.11-testsuite
openssl
ca-certificates
poppler-utils
fonts-liberation2
xvfb
xauth
x11-apps
imagemagick
fonts-dejavu-core
"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -n "$missing" ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "missing packages:$missing (run this script as root)" >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    apt-get update
    apt-get install -y --no-install-recommends $missing
fi
