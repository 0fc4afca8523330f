#!/usr/bin/env bash
# Runs a command on a fresh X server with a window manager (a bare Xvfb has
# none, and maximising needs one), then stops both. Exits with the command's
# status, or 77 (skipped) when the X tools are not installed.
# Usage: with_xvfb.sh COMMAND [ARGS...]
set -u
for tool in Xvfb openbox xdpyinfo; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed"
    exit 77
  fi
done

work=$(mktemp -d)
cleanup() {
  [ -n "${wm:-}" ] && kill "$wm" 2>/dev/null
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null
  # The next test's server may take the same display number: this one must
  # be gone first, or that test talks to a server on its way out.
  for pid in ${wm:-} ${xvfb:-}; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  done
  rm -rf "$work"
}
trap cleanup EXIT

# The server picks a free display itself: tests run in parallel. It does
# not reset when its last client leaves (xdpyinfo and xprop come and go
# before the window manager stays): a client that connects during a reset
# can be turned away.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
if [ ! -s "$work/display" ]; then
  echo "FAIL: Xvfb did not start"
  cat "$work/xvfb.log"
  exit 1
fi
export DISPLAY=":$(head -n1 "$work/display")"
x_up=0
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && { x_up=1; break; }; sleep 0.1; done
if [ "$x_up" = 0 ]; then
  echo "FAIL: no X server answers on $DISPLAY"
  cat "$work/xvfb.log"
  exit 1
fi
start_wm() {
  openbox >"$work/wm.log" 2>&1 &
  wm=$!
  # Up to 30 s on a loaded machine.
  wm_up=0
  for _ in $(seq 300); do
    if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window; then wm_up=1; break; fi
    sleep 0.1
  done
  if [ "$wm_up" = 0 ]; then
    echo "FAIL: openbox did not start"
    cat "$work/wm.log"
    return 1
  fi
}

unset SDL_VIDEODRIVER WAYLAND_DISPLAY
# WM_AFTER=SECONDS: the window manager starts that long after the command,
# as at the start of a session, when programs may come up first.
if [ -n "${WM_AFTER:-}" ]; then
  "$@" &
  command=$!
  sleep "$WM_AFTER"
  start_wm || { kill "$command" 2>/dev/null; exit 1; }
  wait "$command"
  exit $?
fi
start_wm || exit 1
"$@"
