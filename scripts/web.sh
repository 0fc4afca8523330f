#!/usr/bin/env bash
# Builds the demo's page into build-web/site/ and serves it on 127.0.0.1
# (the address is printed; Ctrl-C stops it). With --build-only it only
# builds. Installs what is missing first: the native build's packages (its
# data generator makes the data the page serves), the browser build's, and
# the page's npm packages as web/package-lock.json locks them.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_only=false
for arg in "$@"; do
  case "$arg" in
    --build-only) build_only=true ;;
    *) echo "usage: bash scripts/web.sh [--build-only]" >&2; exit 2 ;;
  esac
done

source "$root/scripts/setup.sh"
install_packages "$root/scripts/web-packages.txt"
if ! command -v npm >/dev/null; then
  printf 'nodejs\nnpm\n' > "$root/build/node-packages.txt"
  install_packages "$root/build/node-packages.txt"
fi
(cd "$root/web" && npm ci --no-audit --no-fund --loglevel=error)

# emscripten's own tools are JavaScript that loads Debian's acorn; a node
# that is not Debian's does not look where Debian puts its modules.
NODE_PATH=$(dirname "$(dpkg -L node-acorn | grep -m1 '/acorn$')")
export NODE_PATH
emcmake cmake -S "$root" -B "$root/build-web" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DZORVI_WEB_DATA="$root/build/data" >/dev/null
cmake --build "$root/build-web" -j "$(nproc)"
echo "The page is in $root/build-web/site/"
$build_only && exit 0
exec node "$root/web/serve.mjs" "$root/build-web/site" "${ZORVI_WEB_PORT:-8080}"
