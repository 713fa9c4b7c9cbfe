#!/usr/bin/env bash
# The staging Windows program crashes on request (MIROVA_TEST_CRASH) under wine: abort(), an
# access violation and Qt's fatal message each leave a minidump beside the file log, and the log,
# read after the process has ended, names the dump after the lines logged before the crash.
#
#   wine_crash.sh WINBUILD      (WINBUILD: the staging Windows build folder)
#
# Exit 0 when every check passed, 1 otherwise; a failed run keeps its work folder under
# WINBUILD/kept.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
winbuild=$(cd "${1:?usage: wine_crash.sh WINBUILD}" && pwd) || exit 1

source "$here/../window_lib.sh"
source "$root/tests/lib/wine.sh"

installer=$winbuild/dist/InstallWizard.exe
[ -f "$installer" ] || installer=$winbuild/src/app/InstallWizard.exe
[ -f "$installer" ] || { echo "missing $installer (build the staging Windows program)"; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/wine-crash.XXXXXX")
finish() {
  wine_stop
  stop_xvfb
  if [ "$failures" -eq 0 ] && [ "${ROW_DONE:-0}" = 1 ]; then
    rm -rf "$WORK"
  else
    # Wine's own system files (about 700 MB) and the build's program are no evidence.
    rm -rf "$WORK/wine/prefix/drive_c/windows" "$WORK/wine/prefix/drive_c/e2e/InstallWizard.exe"
    keep_evidence "$WORK" wine_crash "$winbuild" "$WORK"/*.err
  fi
}
trap finish EXIT

wine_prefix "$WORK/wine" || exit 1
DRIVE_C=$(wine_unix_path 'C:\')
LOCALAPPDATA_W=$(wine_folder "Local AppData")
case "$LOCALAPPDATA_W" in C:\\*) ;; *) echo "the prefix has no local application data folder"; exit 1 ;; esac
logs_w="${LOCALAPPDATA_W//\\//}/InstallWizard/InstallWizard/logs"
logs=$DRIVE_C/${logs_w#[Cc]:/}
mkdir -p "$DRIVE_C/e2e"
cp "$installer" "$DRIVE_C/e2e/InstallWizard.exe"
# Nothing is reached before the crash; should it be, nothing listens there.
export MIROVA_RELEASE_URL=http://127.0.0.1:9/fusion-api MIROVA_GA_URL=http://127.0.0.1:9/mp/collect
export MIROVA_TRACKING_URL=http://127.0.0.1:9/sa
window_start_xvfb

# The stream directory of a minidump: "<type> <size>" per stream, and for the exception stream
# (type 6) "exception 0x<code>".
dump_streams() {
  python3 - "$1" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
if data[:4] != b"MDMP":
    sys.exit(1)
count, rva = struct.unpack_from("<II", data, 8)
for i in range(count):
    kind, size, at = struct.unpack_from("<III", data, rva + 12 * i)
    print(kind, size)
    if kind == 6:  # MINIDUMP_EXCEPTION_STREAM: thread id, alignment, EXCEPTION_RECORD
        print("exception 0x%08X" % struct.unpack_from("<I", data, at + 8))
    if kind == 3:  # MINIDUMP_THREAD_LIST
        print("threads", struct.unpack_from("<I", data, at)[0])
PY
}

# crash KIND EXPECTED-LINE-START: one start that crashes; then its log, its dump, its stderr.
crash() {
  local kind=$1 what=$2 log dump line streams
  rm -rf "$logs"
  (cd "$DRIVE_C/e2e" && exec env "${WINE_LOCALE_ENV[@]}" MIROVA_TEST_CRASH="$kind" \
      timeout 180 wine 'C:\e2e\InstallWizard.exe') >"$WORK/$kind.err" 2>&1
  local status=$?
  wine_wait 30
  check "$kind: the process ended by the crash (status $status)" eval '[ "$status" != 0 ] && [ "$status" != 124 ]'
  log=$(ls "$logs"/set_up_install_* 2>/dev/null | grep -v '\.dmp$' | head -n1)
  check "$kind: one log file" [ -n "$log" ]
  [ -n "$log" ] || return
  cp "$log" "$WORK/"
  dump=$log.dmp
  line=$(grep -F -- "$what" "$log" | head -n1)
  check "$kind: the log records the crash: ${line:-nothing}" [ -n "$line" ]
  check "$kind: the line names the minidump beside the log" \
    eval '[[ "$line" == *"; minidump: $logs_w/$(basename "$dump")" ]]'
  check "$kind: the lines logged before the crash come first" \
    eval 'grep -n -e "crash requested: $kind" -e "^\*\*\* " "$log" | head -n1 | grep -q "crash requested"'
  streams=$(dump_streams "$dump")
  check "$kind: a minidump ($(stat -c %s "$dump" 2>/dev/null) bytes) with the threads' stacks" \
    eval '[ -n "$streams" ] && grep -Eq "^threads [1-9]" <<<"$streams"'
  case "$kind" in
    segv) check "segv: the dump holds the access violation" grep -q "^exception 0xC0000005$" <<<"$streams" ;;
    *) check "$kind: the dump holds no exception (the process ended by itself)" eval '! grep -q "^exception" <<<"$streams"' ;;
  esac
  [ "$kind" != fatal ] && check "$kind: the line also on stderr" grep -qF -- "$what" "$WORK/$kind.err"
  cp -a "$dump" "$WORK/" 2>/dev/null
}

crash abort "*** SIGABRT (abort); PID "
crash segv "*** access violation (0xC0000005) at 0x"
crash fatal "*** fatal error: crash requested; PID "

if [ "$failures" -ne 0 ]; then echo "$failures check(s) failed"; exit 1; fi
ROW_DONE=1
echo "all checks passed"
exit 0
