#!/bin/sh
# Installs what is missing, builds Quorvane and starts it.
set -eu
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --target quorvane
exec ./build/src/app/quorvane
