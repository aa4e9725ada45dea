#!/usr/bin/env bash
# Builds mendlet.exe (x86_64) with the test publisher's key (tests/e2e/fixtures/publisher.pub)
# in build/win64-key, for the scenarios of signed media (world command signed-medium).
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cmake -S "$ROOT" -B "$ROOT/build/win64-key" --toolchain "$ROOT/cmake/mingw-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DMENDLET_PUBLISHER_KEY="$(sed -n 2p "$ROOT/tests/e2e/fixtures/publisher.pub")" >/dev/null
cmake --build "$ROOT/build/win64-key" -j2 --target mendlet
