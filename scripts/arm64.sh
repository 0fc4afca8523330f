#!/usr/bin/env bash
# The ARM64 build, checked on a machine of another processor: cross-compiles
# the capture tool for ARM64 Linux into build-arm64/ (Debian's cross
# compilers and the libraries' arm64 packages, cmake/aarch64-linux-gnu.cmake)
# and runs it under qemu's user-mode emulator, where it must write the
# reference device's frames at a table of moments byte for byte as the
# native capture tool writes them. One line per moment; the exit status is
# non-zero when any frame differs or a capture fails. Installs what is
# missing first: the native build's packages and build/ (scripts/setup.sh),
# the arm64 architecture in dpkg, and scripts/arm64-packages.txt.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# On ARM64 itself the native build is the ARM64 build, and its suite the
# check.
if [ "$(uname -m)" = aarch64 ]; then
  echo "ARM64: this machine is one; the native build and its suite check it"
  exit 0
fi
source "$root/scripts/setup.sh"
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "dpkg installs no arm64 packages yet. Add the architecture with:"
    echo "  sudo dpkg --add-architecture arm64 && sudo apt-get update"
    exit 1
  fi
  dpkg --add-architecture arm64
fi
install_packages "$root/scripts/arm64-packages.txt"

# The native build's flags; only the capture tool and what it links. Its
# data is the native build's, copied: the check compares what the two
# builds render from the same files. (The ARM64 build's own generator
# writes three of the DXT-compressed pictures a few bytes differently, as
# Debian's arm64 libsquish fuses multiply-adds; and under the emulator it
# takes over ten times as long.)
arm=$root/build-arm64
cmake -S "$root" -B "$arm" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORVI_TESTS=OFF -DZORVI_BENCH=OFF \
  -DZORVI_DATA_FROM="$root/build/data" >/dev/null
cmake --build "$arm" -j "$(nproc)" --target zorvi-capture

# The moments: music time, frame rate and threads. Under the emulator a
# frame costs some seventy times what it costs natively, and a capture
# renders every frame before the one it writes, so most moments run at a
# rate of one frame per T seconds: the first frame, then the frame at T.
# One moment runs the torus's first seconds frame after frame, so that what
# a frame leaves to the next (the torus's scrolled texture coordinates, the
# device state) is compared too. The costliest first.
moments=(
  "31 1 1"         # the spinning torus from 27 s, frame after frame, one thread
  "20 1/20 4"      # the zooming title over the backdrop
  "50 1/50 4"      # the carousel of photographs
  "75 1/75 4"      # the star field, the spinning sprite, the blinking picture
  "90 1/90 4"      # the strobe
  "95.5 2/191 4"   # the time warp
  "100 1/100 4"    # the tunnel
  "120 1/120 4"    # the quote, the shaking logo and the tiled picture over it
  "160 1/160 4"    # the torus over the scrolling water with a picture
  "175 1/175 4"    # the torus over the water with the tiled overlay
  "190 1/190 4"    # the camera backed away; the closing picture
  "200 1/200 4"    # the credits
  "240 1/240 1"    # the tunnel again with the water picture, one thread
)
out=$arm/frames
rm -rf "$out"
mkdir -p "$out"

# check_moment AT FPS THREADS: one moment on both builds; its line of the
# report into $out/AT.txt.
check_moment() {
  local at=$1 args=(--quiet --at "$1" --fps "$2" --threads "$3") native arm64
  local name="$at s at $2 fps, $3 thread(s)"
  if ! "$root/build/tools/capture/zorvi-capture" --data "$root/build/data" "${args[@]}" \
       --png "$out/$at.native.png" 2>"$out/$at.native.log"; then
    echo "FAIL $name: the native capture failed: $(cat "$out/$at.native.log")"
  elif ! qemu-aarch64-static "$arm/tools/capture/zorvi-capture" --data "$arm/data" "${args[@]}" \
       --png "$out/$at.arm64.png" 2>"$out/$at.arm64.log"; then
    echo "FAIL $name: the ARM64 capture failed: $(cat "$out/$at.arm64.log")"
  else
    native=$(md5sum <"$out/$at.native.png" | cut -d' ' -f1)
    arm64=$(md5sum <"$out/$at.arm64.png" | cut -d' ' -f1)
    if [ "$native" = "$arm64" ]; then
      echo "pass $name: $arm64"
    else
      echo "FAIL $name: native $native, ARM64 $arm64 (both frames in $out)"
    fi
  fi >"$out/$at.txt"
}
# As many moments at once as there are cores: each capture here spends most
# of its time on one thread, starting up.
for moment in "${moments[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; do wait -n || true; done
  check_moment $moment &
done
wait
failed=0
for moment in "${moments[@]}"; do
  read -r at _ <<<"$moment"
  cat "$out/$at.txt"
  grep -q '^pass' "$out/$at.txt" || failed=1
done
if [ $failed -ne 0 ]; then
  echo "ARM64: frames differ from the native build's, or a capture failed"
  exit 1
fi
echo "ARM64: all ${#moments[@]} moments' frames are the native build's, byte for byte"
