#!/usr/bin/env bash
# An installer that dies by a signal leaves the evidence in its file log (read after the process
# has ended): the signal, who sent it and the stack trace, after the lines logged before it, and
# the same trace on stderr. The staging build's MIROVA_TEST_CRASH makes it crash for real
# (abort, access violation, Qt's fatal message); a SIGTERM from outside needs no trigger, and a
# shipped build must not crash on request.
#
#   test_crash_evidence.sh INSTALLER BUILD_DIR STAGING(ON|OFF)     (inside tests/run-isolated.sh)
set -u
installer=$1
build=$2
staging=$3
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../e2e/evidence_lib.sh"

failures=0
check() {  # check "description" command...
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; failures=$((failures + 1)); fi
}

work=$(mktemp -d)
finish() {
  [ -n "${pid:-}" ] && kill -9 "$pid" 2>/dev/null
  if [ "$failures" -eq 0 ]; then
    rm -rf "$work"
  else
    rm -f "$work/$name"  # the build's program, no evidence
    keep_evidence "$work" crash_evidence "$build" "$work"/*.err
  fi
}
trap finish EXIT

# A name of its own: the log folder follows it, and no other test's installer counts as a second
# one of this name.
name=mirova-crash-evidence
cp "$installer" "$work/$name"
export QT_QPA_PLATFORM=offscreen LANGUAGE=en_US LANG=C.UTF-8
export MIROVA_RELEASE_URL=http://127.0.0.1:9/fusion-api  # nothing listens there
logs="$XDG_CONFIG_HOME/$name/$name/logs"

# run KIND: one crashing start; sets crashed (its pid), status, log (its file) and err (its
# stderr).
run() {
  rm -rf "$logs"
  err=$work/$1.err
  MIROVA_TEST_CRASH=$1 "$work/$name" >"$work/$1.out" 2>"$err" &
  pid=$!
  wait "$pid"; status=$?
  crashed=$pid
  pid=
  log=$(ls "$logs"/set_up_install_*."$crashed" 2>/dev/null | head -n1)
  [ -n "$log" ] && cp "$log" "$work/"
}

has() { grep -Eq -- "$2" "$1" 2>/dev/null; }
# Frames of the trace: "    @     0x55d0c0ffee12 crashevidence::crashOnRequest()".
frames() { grep -Ec '^    @ +0x[0-9a-f]+ ' "$1" 2>/dev/null; }
# The first line matching the pattern comes before the first matching the second.
in_order() { awk -v a="$2" -v b="$3" '$0 ~ a && !x { x = NR } $0 ~ b && !y { y = NR } END { exit !(x && y && x < y) }' "$1"; }

expect_trace() {  # expect_trace KIND SIGNAL EXIT-STATUS
  local kind=$1 signal=$2
  check "$kind: the process died by $signal (status $status)" [ "$status" = "$3" ]
  check "$kind: log file found" [ -n "$log" ]
  [ -n "$log" ] || return
  check "$kind: log names $signal and this process" has "$log" "^\*\*\* $signal \(@0x[0-9a-f]+\) received by PID $crashed "
  check "$kind: log has the stack trace ($(frames "$log") frames) through the crash point" \
    eval '[ "$(frames "$log")" -ge 3 ] && has "$log" "^    @ .*crashOnRequest" && has "$log" "^    @ .* main$"'
  check "$kind: the lines logged before the crash come first" in_order "$log" "crash requested: $kind" "^\*\*\* $signal"
  check "$kind: the same trace on stderr" eval 'has "$err" "^\*\*\* $signal " && [ "$(frames "$err")" = "$(frames "$log")" ]'
}

if [ "$staging" = ON ]; then
  run abort
  expect_trace abort SIGABRT 134

  run segv
  expect_trace segv SIGSEGV 139
  check "segv: the faulting address is null" has "$log" '^\*\*\* SIGSEGV \(@0x0\)'

  # Qt's fatal message: its text in the log, then the abort it ends with.
  run fatal
  expect_trace fatal SIGABRT 134
  check "fatal: log has Qt's fatal message before the trace" in_order "$log" "^\*\*\* fatal error: crash requested$" "^\*\*\* SIGABRT"
  request=
else
  request=abort  # to be ignored
fi

# A SIGTERM from outside, once the process has its file log (two descriptors on it: the log's
# own and the crash evidence's): the log says who sent it.
rm -rf "$logs"
MIROVA_TEST_CRASH=$request "$work/$name" >"$work/term.out" 2>"$work/term.err" &
pid=$!
opened=0
for _ in $(seq 1 300); do
  opened=$(find "/proc/$pid/fd" -lname "$logs/set_up_install_*" 2>/dev/null | wc -l)
  [ "$opened" -ge 2 ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
check "term: the log file is open twice before the signal (got $opened)" [ "$opened" -ge 2 ]
kill -TERM "$pid"
wait "$pid"; status=$?
log=$(ls "$logs"/set_up_install_*."$pid" 2>/dev/null | head -n1)
[ -n "$log" ] && cp "$log" "$work/"
check "term: the process died by SIGTERM (status $status)" [ "$status" = 143 ]
check "term: log names SIGTERM and its sender" has "$log" "^\*\*\* SIGTERM \(@0x[0-9a-f]+\) received by PID $pid .* from PID $BASHPID;"
check "term: log has the stack trace" [ "$(frames "$log")" -ge 3 ]
[ -n "$request" ] && check "shipped build: MIROVA_TEST_CRASH ignored" eval '! has "$log" "crash requested"'
pid=

echo "$failures failed"
[ "$failures" -eq 0 ]
