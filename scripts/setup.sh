#!/usr/bin/env bash
# Installs missing Debian packages (as root; otherwise prints the command to
# run), then configures and builds into build/. Sourced by demo.sh and test.sh.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

source "$root/scripts/packages.sh"
install_packages "$root/scripts/packages.txt"

cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
# As many jobs as cores (ninja's default is two more, which on 2 cores
# only crowds them).
cmake --build "$root/build" -j "$(nproc)"
