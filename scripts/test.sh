#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite. Needs no display and no
# sound device: the window test starts its own X server, everything else
# runs on SDL's dummy drivers.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# Each step's end, in seconds from the start, for reading a slow run's log.
step() { echo "[test.sh] $1 done at ${SECONDS} s"; }
source "$root/scripts/setup.sh"
step "set-up and the native build"

# The sanitizer build: everything again with ASan and UBSan (clang), and
# the whole suite run in it. The fuzz targets are built there too, not run.
cmake -S "$root" -B "$root/build-san" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DZORVI_SANITIZE=ON \
  -DZORVI_FUZZ=ON -DZORVI_BENCH=OFF

# One suite. The tests labelled x_server drive a real X server and window
# manager, whose timing on a loaded machine is not ours: now and then one
# of them fails for it (a window manager that leaves a window at its first
# size while reporting it maximised; a program that finds the display it
# was given closed to it). Such a test gets one more run, said
# so in the output; any other failure, or a second one, fails the suite.
run_suite() {
  local dir=$1
  if ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" --timeout 600; then return 0; fi
  local x_tests failed name
  x_tests=$(ctest --test-dir "$dir" -N -L x_server | sed -n 's/^ *Test *#[0-9]*: //p')
  failed=$(sed 's/^[0-9]*://' "$dir/Testing/Temporary/LastTestsFailed.log")
  while read -r name; do
    if ! grep -qxF "$name" <<<"$x_tests"; then return 1; fi
  done <<<"$failed"
  echo "Only tests on an X server failed; running them once more:" $failed
  ctest --test-dir "$dir" --output-on-failure --rerun-failed --timeout 600
}
# One thing at a time, each with as many jobs as there are cores. Run
# beside the first suite, the sanitizer build gained nothing measurable on
# 2 cores (the suite keeps both busy on its own), and the X-server tests
# run calmer on a machine that is not also compiling.
run_suite "$root/build"
step "the native suite"
# The ARM64 build (scripts/arm64.sh): the capture tool cross-compiled and run
# under qemu, its frames at a table of moments byte for byte the native
# build's.
bash "$root/scripts/arm64.sh"
step "the ARM64 check"
# The page: the browser build (scripts/web.sh); in headless Chromium its
# exact frames against the capture tool's, byte for byte, and the played
# demo with its bad situations.
bash "$root/scripts/web.sh" --build-only
node "$root/tests/web/frames_test.mjs" "$root/build-web/site" "$root/build/tools/capture/zorvi-capture" \
  "$root/build/data"
node "$root/tests/web/played_test.mjs" "$root/build-web/site"
step "the page"
cmake --build "$root/build-san" -j "$(nproc)"
step "the sanitizer build"
run_suite "$root/build-san"
step "the sanitizer suite"
