#!/usr/bin/env bash
# The program in a real window, run under with_xvfb.sh. Every scenario first
# finds the window titled as the program names it, then ends the run one way
# and expects exit status 0 with no X error and no memory error reported
# (by the sanitizers of an instrumented build, or by valgrind as WRAPPER):
#   escape   the window is maximised with no pointer over it; Escape ends it;
#   close    the window is asked to close, as the frame's close button asks
#            (CLOSE_WINDOW is the helper that sends that request);
#   destroy  another X client destroys the window (xdotool windowclose).
# Usage: with_xvfb.sh window_test.sh PATH/TO/zorvi SCENARIO [WRAPPER...]
set -u
program=$1
scenario=$2
shift 2
close_window=${CLOSE_WINDOW:-close_window}
title="DDraw Window To Full-Screen Switching Sample!!1"

for tool in xdotool xprop xwininfo; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed"
    exit 77
  fi
done

out=$(mktemp)
cleanup() {
  [ -n "${demo:-}" ] && kill "$demo" 2>/dev/null
  rm -f "$out"
}
trap cleanup EXIT

# Run from the build folder so the program finds data/ as a user's run would.
cd "$(dirname "$program")"
"$@" "$program" >"$out" 2>&1 &
demo=$!

# A wrapper such as valgrind takes its time to start.
window=""
for _ in $(seq 600); do
  window=$(xdotool search --onlyvisible --name "^${title//!/\\!}\$" 2>/dev/null | head -n1)
  [ -n "$window" ] && break
  kill -0 "$demo" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$window" ]; then
  echo "FAIL: no visible window titled '$title'"
  cat "$out"
  # What the X side looked like then, for a program that found no display.
  if xdpyinfo >/dev/null 2>&1; then echo "xdpyinfo: $DISPLAY answers"; else echo "xdpyinfo: $DISPLAY does not answer"; fi
  echo "X sockets: $(ls /tmp/.X11-unix 2>/dev/null | tr '\n' ' ')"
  echo "X servers: $(pgrep -a Xvfb | tr '\n' ';')"
  exit 1
fi
sleep 1  # let the window manager maximise it, and frames run

fail=0
if ! kill -0 "$demo" 2>/dev/null; then
  echo "FAIL: the program ended before the $scenario"
  cat "$out"
  exit 1
fi
case "$scenario" in
  escape)
    # On a loaded machine the window manager may take longer than the
    # second above: give it up to ten more to maximise the window (its
    # state, and its size on the screen).
    maximised=0
    for _ in $(seq 100); do
      state=$(xprop -id "$window" _NET_WM_STATE)
      width=$(xwininfo -id "$window" | awk '/Width:/ {print $2}')
      case "$state" in
        *_NET_WM_STATE_MAXIMIZED_VERT*_NET_WM_STATE_MAXIMIZED_HORZ* | *_NET_WM_STATE_MAXIMIZED_HORZ*_NET_WM_STATE_MAXIMIZED_VERT*)
          if [ "${width:-0}" -ge 1000 ]; then maximised=1; break; fi ;;
      esac
      sleep 0.1
    done
    if [ "$maximised" = 0 ]; then
      echo "FAIL: window is not maximised: $state, ${width}px wide on a 1024px screen"
      fail=1
    fi
    xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
    xdotool key --window "$window" Escape
    ;;
  close)
    # The program answers by destroying the window itself, and keeps
    # rendering until its loop sees the quit.
    "$close_window" "$window"
    ;;
  destroy)
    xdotool windowclose "$window"
    ;;
  *)
    echo "FAIL: unknown scenario '$scenario'"
    exit 1
    ;;
esac

status=""
for _ in $(seq 600); do
  if ! kill -0 "$demo" 2>/dev/null; then
    wait "$demo"
    status=$?
    break
  fi
  sleep 0.1
done
demo=""
if [ -z "$status" ]; then
  echo "FAIL: the program did not end within 60 s of the $scenario"
  cat "$out"
  exit 1
fi
if [ "$status" -ne 0 ]; then
  echo "FAIL: exit status $status after the $scenario"
  fail=1
fi
if grep -E -q "X Error|ERROR: AddressSanitizer|runtime error:|ERROR SUMMARY: [1-9]" "$out"; then
  echo "FAIL: errors reported after the $scenario"
  fail=1
fi
if [ "$fail" -ne 0 ]; then
  cat "$out"
else
  echo "PASS: window '$title' found, the $scenario ended the run cleanly with status 0"
fi
exit "$fail"
