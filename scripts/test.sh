#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite. Needs no display and no
# sound device: the window test starts its own X server, everything else
# runs on SDL's dummy drivers.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/setup.sh"

# The sanitizer build: everything again with ASan and UBSan (clang), and
# the whole suite run in it. The fuzz targets are built there too, not run.
cmake -S "$root" -B "$root/build-san" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DZORVI_SANITIZE=ON \
  -DZORVI_FUZZ=ON -DZORVI_BENCH=OFF
cmake --build "$root/build-san"

ctest --test-dir "$root/build" --output-on-failure -j "$(nproc)" --timeout 600
ctest --test-dir "$root/build-san" --output-on-failure -j "$(nproc)" --timeout 600
