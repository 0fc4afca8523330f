#!/usr/bin/env bash
# Runs a command with SDL's X11 video driver on an X server of its own.
# Exit status 77 (skipped) when there is no X server to start.
set -u
if ! command -v xvfb-run >/dev/null; then
  echo "SKIP: xvfb-run is not installed"
  exit 77
fi
SDL_VIDEODRIVER=x11 exec xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp -noreset" "$@"
