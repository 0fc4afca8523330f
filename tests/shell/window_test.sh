#!/usr/bin/env bash
# The program in a real window: an X server with a window manager, the window
# titled as the program names it, maximised, no pointer over it, and Escape
# ending the process with status 0.
# Usage: window_test.sh PATH/TO/zorvi
set -u
program=$1
title="DDraw Window To Full-Screen Switching Sample!!1"

for tool in Xvfb openbox xdotool xprop xwininfo; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed"
    exit 77
  fi
done

work=$(mktemp -d)
cleanup() {
  [ -n "${demo:-}" ] && kill "$demo" 2>/dev/null
  [ -n "${wm:-}" ] && kill "$wm" 2>/dev/null
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A free display number.
for n in $(seq 90 140); do
  [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] || { display=":$n"; break; }
done
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
openbox >"$work/wm.log" 2>&1 &
wm=$!
sleep 0.5

# Run from the build folder so the program finds data/ as a user's run would.
cd "$(dirname "$program")"
unset SDL_VIDEODRIVER
"$program" >"$work/out.log" 2>&1 &
demo=$!

window=""
for _ in $(seq 100); do
  window=$(xdotool search --onlyvisible --name "^${title//!/\\!}\$" 2>/dev/null | head -n1)
  [ -n "$window" ] && break
  kill -0 "$demo" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$window" ]; then
  echo "FAIL: no visible window titled '$title'"
  cat "$work/out.log"
  exit 1
fi
sleep 1  # let the window manager maximise it

fail=0
state=$(xprop -id "$window" _NET_WM_STATE)
case "$state" in
  *_NET_WM_STATE_MAXIMIZED_VERT*_NET_WM_STATE_MAXIMIZED_HORZ* | *_NET_WM_STATE_MAXIMIZED_HORZ*_NET_WM_STATE_MAXIMIZED_VERT*) ;;
  *) echo "FAIL: window is not maximised: $state"; fail=1 ;;
esac
width=$(xwininfo -id "$window" | awk '/Width:/ {print $2}')
if [ "${width:-0}" -lt 1000 ]; then
  echo "FAIL: maximised window is only ${width}px wide on a 1024px screen"
  fail=1
fi
if ! kill -0 "$demo" 2>/dev/null; then
  echo "FAIL: the program ended before Escape"
  cat "$work/out.log"
  exit 1
fi

xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
xdotool key --window "$window" Escape
status=""
for _ in $(seq 100); do
  if ! kill -0 "$demo" 2>/dev/null; then
    wait "$demo"
    status=$?
    break
  fi
  sleep 0.1
done
demo=""
if [ -z "$status" ]; then
  echo "FAIL: the program did not end within 10 s of Escape"
  exit 1
fi
if [ "$status" -ne 0 ]; then
  echo "FAIL: exit status $status after Escape"
  cat "$work/out.log"
  fail=1
fi
[ "$fail" -eq 0 ] && echo "PASS: maximised window '$title', Escape ended it with status 0"
exit "$fail"
