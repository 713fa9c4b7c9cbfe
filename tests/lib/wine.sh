# Sourced by the tests that run the Windows build under wine: a throwaway wine prefix and the
# ways to look into it.
#   wine_prefix DIR [zh_CN]     makes a 64-bit prefix in DIR (quiet, no .NET or HTML runtime
#                               prompts) and exports WINEPREFIX & co.; zh_CN gives it a Chinese
#                               (China) user and system locale. The prefix sees no host folder:
#                               no Z: drive, and its shell folders are its own, not links into
#                               HOME.
#   wine_run PROGRAM ARGS...    wine in that prefix, with its locale.
#   wine_reg_query KEY NAME     "TYPE<TAB>DATA" of a registry value; wine_reg_value KEY NAME
#                               only the data. NAME "" or "(Default)" is the key's default value.
#                               Status 1 when the value is absent.
#   wine_folder NAME            a shell folder of the prefix's user as Windows records it
#                               ("Desktop", "Programs", "AppData", "Local AppData",
#                               "Common Desktop", "Common Programs", ...).
#   wine_unix_path WINPATH      the file in the prefix for a Windows path; wine_windows_path back.
#   wine_lnk FILE [FIELD]       a shell link's target, working_dir, arguments, ... (lnkinfo.py).
#   wine_pids REGEX             pids of the prefix's programs whose command line matches.
#   wine_wait SECONDS           wait until every program of the prefix has ended (status 1 when
#                               they still run); wine_stop ends them and the prefix's server;
#                               wine_hold keeps the server up between the checks' short runs.
wine_lib_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

WINE_LOCALE_ENV=()

wine_prefix() {
  local dir=$1 locale=${2:-} link
  mkdir -p "$dir"
  export WINEPREFIX=$(cd "$dir" && pwd)/prefix WINEARCH=win64 WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  if [ "$locale" = zh_CN ]; then
    # wine takes its locales from the C library: a private compiled locale, nothing system-wide.
    if [ ! -d "$dir/locales/zh_CN.UTF-8" ]; then
      mkdir -p "$dir/locales"
      localedef -i zh_CN -f UTF-8 "$dir/locales/zh_CN.UTF-8" 2>/dev/null \
        || { echo "wine_prefix: cannot compile the zh_CN.UTF-8 locale" >&2; return 1; }
    fi
    WINE_LOCALE_ENV=("LOCPATH=$dir/locales" LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 LANGUAGE=zh_CN)
  else
    WINE_LOCALE_ENV=(LANG=C.UTF-8 LC_ALL=C.UTF-8 LANGUAGE=en_US)
  fi
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    env -u DISPLAY "${WINE_LOCALE_ENV[@]}" wineboot -i >"$dir/wineboot.log" 2>&1 \
      || { echo "wine_prefix: wineboot failed (see $dir/wineboot.log)" >&2; return 1; }
    timeout 120 wineserver -w
    # Shell folders that wine links to the host's HOME become folders of the prefix, and the
    # drive for the host's root goes: what the installer writes stays inside the prefix.
    for link in "$WINEPREFIX"/drive_c/users/*/*; do
      [ -L "$link" ] || continue
      rm -f "$link" && mkdir -p "$link"
    done
    rm -f "$WINEPREFIX/dosdevices/z:"
  fi
  WINE_ACP=$(wine_reg_value 'HKLM\System\CurrentControlSet\Control\Nls\CodePage' ACP)
  WINE_OEMCP=$(wine_reg_value 'HKLM\System\CurrentControlSet\Control\Nls\CodePage' OEMCP)
  [ -n "$WINE_ACP" ] || { echo "wine_prefix: no usable prefix in $WINEPREFIX" >&2; return 1; }
}

# Started from a folder of the prefix: a working folder that Windows cannot see makes wine complain
# and start in the Windows folder.
wine_run() {
  case "$PWD/" in
    "$WINEPREFIX"/drive_c/*) env "${WINE_LOCALE_ENV[@]}" wine "$@" ;;
    *) (cd "$WINEPREFIX/drive_c" && env "${WINE_LOCALE_ENV[@]}" wine "$@") ;;
  esac
}

# reg.exe writes in the console's (OEM) code page and names the default value in the prefix's
# language, so only the type column is relied on.
wine_reg_query() {
  local key=$1 name=${2:-} out
  if [ -z "$name" ] || [ "$name" = "(Default)" ]; then
    out=$(wine_run reg query "$key" /ve 2>/dev/null) || return 1
  else
    out=$(wine_run reg query "$key" /v "$name" 2>/dev/null) || return 1
  fi
  printf '%s\n' "$out" | iconv -f "CP${WINE_OEMCP:-437}" -t UTF-8 2>/dev/null | tr -d '\r' | perl -ne '
    next unless /^ {4}(.*?) {4}(REG_[A-Z_]+)(?: {4}(.*))?$/;
    my ($type, $data) = ($2, defined $3 ? $3 : "");
    $data = hex($data) if $type eq "REG_DWORD" && $data =~ /^0x[0-9a-fA-F]+$/;
    print "$type\t$data\n"; $found = 1; last;
    END { exit($found ? 0 : 1) }'
}

wine_reg_value() {
  local line
  line=$(wine_reg_query "$@") || return 1
  printf '%s\n' "${line#*$'\t'}"
}

wine_folder() {
  case "$1" in
    Common\ *) wine_reg_value 'HKLM\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders' "$1" ;;
    *) wine_reg_value 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders' "$1" ;;
  esac
}

wine_unix_path() { realpath -m "$(wine_run winepath -u "$1" 2>/dev/null | tr -d '\r')"; }
wine_windows_path() { wine_run winepath -w "$1" 2>/dev/null | tr -d '\r'; }

wine_lnk() {
  python3 "$wine_lib_here/../e2e/windows/lnkinfo.py" --codepage "cp${WINE_ACP:-1252}" "$@"
}

wine_wait() { timeout "${1:-60}" wineserver -w 2>/dev/null; }

# A server that stays until wine_stop: the many short reg and winepath runs of the checks then
# find it running instead of starting one (and wine's services) each time.
wine_hold() { wineserver -p 2>/dev/null; }

wine_stop() {
  [ -n "${WINEPREFIX:-}" ] || return 0
  wineserver -k 2>/dev/null
  timeout 20 wineserver -w 2>/dev/null
  return 0
}

wine_pids() {  # wine_pids REGEX -> pids of the prefix's programs whose command line matches
  local p
  for p in /proc/[0-9]*; do
    { tr '\0' '\n' <"$p/environ"; } 2>/dev/null | grep -Fqx "WINEPREFIX=$WINEPREFIX" || continue
    { tr '\0' ' ' <"$p/cmdline"; } 2>/dev/null | grep -qiE -- "$1" && echo "${p#/proc/}"
  done
}
