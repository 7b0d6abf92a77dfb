#!/bin/sh
# Installs what is missing, builds Quorvane and runs every test: once in a normal build with
# warnings as errors, once under AddressSanitizer and UndefinedBehaviorSanitizer.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
sh scripts/install-deps.sh

# The include graph between the folders of src/ has no cycle; no folder feeds both libraries.
python3 scripts/check-layers.py

jobs=$(nproc 2>/dev/null || echo 2)
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$root/build/runtime}"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_WERROR=ON
cmake --build build -j "$jobs"

# Mail servers for the transport tests, on 127.0.0.1; stopped however the run ends.
export QUORVANE_TEST_SERVERS="$root/build/test-servers"
if [ -f scripts/test-servers.sh ]; then
    trap 'sh "$root/scripts/test-servers.sh" stop "$QUORVANE_TEST_SERVERS"' EXIT INT TERM
    sh scripts/test-servers.sh start "$QUORVANE_TEST_SERVERS"
fi

ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVANE_WERROR=ON -DQUORVANE_SANITIZE=ON \
      -DQUORVANE_BUILD_BENCH=OFF
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir build-asan --output-on-failure -j "$jobs"
