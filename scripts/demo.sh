#!/usr/bin/env bash
# Sets up, builds and runs the demo in its window.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/setup.sh"
cd "$root/build"
exec ./zorvi
