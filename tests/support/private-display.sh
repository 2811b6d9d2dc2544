#!/usr/bin/env bash
# Runs one widget test on a virtual X display of its own. Tests that wait
# for keyboard focus or grab the screen must not share a display with other
# test programs running at the same time: one program's new window takes the
# focus from another's. Xvfb picks a free display number itself and reports
# it on the descriptor given with -displayfd once it accepts clients.
set -u
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
numfile="$(mktemp)"
Xvfb -displayfd 3 -screen 0 1920x1200x24 +extension GLX +render -noreset -nolisten tcp \
  3>"$numfile" >/dev/null 2>&1 &
xpid=$!
# Wait for the display number as long as the server lives: a loaded machine
# may take seconds to start it. The bound only reports a hang.
for _ in $(seq 1 4800); do
  [ -s "$numfile" ] && break
  kill -0 "$xpid" 2>/dev/null || break
  sleep 0.025
done
if [ ! -s "$numfile" ]; then
  echo "private-display: Xvfb did not start" >&2
  kill "$xpid" 2>/dev/null
  rm -f "$numfile"
  exit 1
fi
export DISPLAY=":$(head -n1 "$numfile")"
export QT_QPA_PLATFORM=xcb
rm -f "$numfile"
log="$(mktemp)"
"$@" 2>&1 | tee "$log"
rc=${PIPESTATUS[0]}
# The leak checker of this compiler's sanitizer runtime can crash in its own
# tracer while it walks the thread-local blocks of libraries loaded at run
# time (GL, GLib): it guesses a block's extent from the 16 bytes before it
# when the block starts 16 bytes into a page, and reads garbage. That crash
# says nothing of the program, whose run and leak check are then lost, so
# the program runs again (the libraries land elsewhere each run); any other
# failure stands. Where the tracer crashes every time, the last run goes
# without the leak check, so that the program's own tests still decide.
tracer_crashed() {
  grep -q '^Tracer caught signal' "$log" && grep -q 'LeakSanitizer has encountered a fatal error' "$log"
}
tries=0
while [ "$rc" != 0 ] && tracer_crashed; do
  tries=$((tries + 1))
  if [ "$tries" -gt 3 ]; then
    echo "private-display: the leak checker's tracer crashed $tries times; running once without the leak check"
    ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" "$@"
    rc=$?
    break
  fi
  echo "private-display: the leak checker's tracer crashed; running the program once more"
  "$@" 2>&1 | tee "$log"
  rc=${PIPESTATUS[0]}
done
# Qt's X11 accessibility bridge starts a D-Bus thread in every widget
# program, and now and then a block of that thread's bookkeeping is still
# held when the leak check runs at exit. Qt is built without frame pointers,
# so the report's stacks stop inside Qt and no suppression can name the
# block without also hiding leaks of our own objects. A report in which no
# frame lies in this project's code, from a program whose tests all passed,
# is therefore run once more: a leak of ours shows a frame of ours, and a
# leak that comes back stands.
foreign_leak_only() {
  grep -q 'ERROR: LeakSanitizer: detected memory leaks' "$log" || return 1
  grep -q '^\[  PASSED  \]' "$log" || return 1
  ! grep -q '^\[  FAILED  \]' "$log" || return 1
  ! sed -n '/ERROR: LeakSanitizer/,/^SUMMARY:/p' "$log" | grep -qF "$root/"
}
if [ "$rc" != 0 ] && foreign_leak_only; then
  echo "private-display: a leak inside the system's libraries only; running the program once more"
  "$@" 2>&1 | tee "$log"
  rc=${PIPESTATUS[0]}
fi
rm -f "$log"
kill "$xpid" 2>/dev/null
wait "$xpid" 2>/dev/null
exit $rc
