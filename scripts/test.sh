#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite. Needs no display and no
# sound device: the window test starts its own X server, everything else
# runs on SDL's dummy drivers.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/setup.sh"

# The fuzz targets are only built here, with clang, not run.
if [ -d "$root/fuzz" ]; then
  cmake -S "$root" -B "$root/build-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DZORVI_FUZZ=ON \
    -DZORVI_TESTS=OFF -DZORVI_BENCH=OFF
  cmake --build "$root/build-fuzz"
fi

ctest --test-dir "$root/build" --output-on-failure -j "$(nproc)" --timeout 600
