# Sourced by tests that run the installer: what a failed test keeps for its post-mortem.
#
#   keep_evidence WORK NAME BUILD [STDERR...]
#
# moves the test's work folder to BUILD/kept/NAME-<date>-<time>-<pid> (tests run inside a wrapper
# whose temporary folder goes when the test ends), with the installer's stderr files that lie
# elsewhere copied in, names it ("work kept: ..."), and shows what explains a crash: the crash
# lines of every file log in it (signal and stack trace, Qt's fatal message, the minidump's name),
# the minidumps, and the end of each stderr file.

keep_evidence() {
  local work=$1 name=$2 build=$3 kept file shown
  shift 3
  mkdir -p "$build/kept"
  kept=$build/kept/$name-$(date +%Y%m%d-%H%M%S)-$$
  if [ -d "$work" ]; then
    # Across file systems mv copies; whatever it could not take stays behind, and is named.
    mv "$work" "$kept" 2>/dev/null || { mkdir -p "$kept"; cp -a "$work/." "$kept/" 2>/dev/null; }
  else
    mkdir -p "$kept"
  fi
  for file in "$@"; do
    case "$file" in "$work"/*) continue ;; esac
    [ -f "$file" ] && cp -a "$file" "$kept/"
  done
  echo "work kept: $kept"
  [ -d "$work" ] && echo "  (not all of it moved: the rest is in $work)"

  while IFS= read -r file; do
    grep -q '^\*\*\* ' "$file" 2>/dev/null || continue
    echo "-- crash evidence in ${file#$kept/}:"
    sed -n '/^\*\*\* /,$p' "$file" | head -n 45
  done < <(find "$kept" -type f -name 'set_up_install_*' ! -name '*.dmp' 2>/dev/null | sort)
  find "$kept" -type f -name '*.dmp' -printf -- '-- minidump: %p (%s bytes)\n' 2>/dev/null
  for file in "$@"; do
    case "$file" in "$work"/*) shown=$kept/${file#$work/} ;; *) shown=$kept/$(basename "$file") ;; esac
    [ -s "$shown" ] || continue
    echo "-- end of ${shown#$kept/}:"
    tail -n 20 "$shown"
  done
  return 0
}
