#!/usr/bin/env bash
# The completeness mark of the cached Windows dependencies: a folder whose manifest is missing,
# cut short, or out of step with its files is never taken for a complete build.
set -u
source "$(dirname "$0")/../../scripts/lib/manifest.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
expect() {  # expect ok|bad "case" : manifest_verify's verdict on $work/p
  local want=$1 what=$2 got=bad
  manifest_verify "$work/p" && got=ok
  if [ "$got" = "$want" ]; then echo "ok: $what"; else echo "FAIL: $what (got $got)"; failures=$((failures + 1)); fi
}
fresh() {
  rm -rf "$work/p" && mkdir -p "$work/p/lib/cmake" "$work/p/7zip"
  printf 'static library' >"$work/p/lib/libz.a"
  printf 'config' >"$work/p/lib/cmake/Config.cmake"
  head -c 100000 /dev/urandom >"$work/p/7zip/7z.dll"
  printf 'a name with blanks' >"$work/p/7zip/License text.txt"
}

fresh;                                         expect bad "no manifest: a build that never finished"
fresh; manifest_write "$work/p";               expect ok  "manifest written after the build"
manifest_write "$work/p";                      expect ok  "written again over an old one"
fresh; manifest_write "$work/p"; : >"$work/p/lib/libz.a"
                                               expect bad "a file emptied"
fresh; manifest_write "$work/p"; printf x >>"$work/p/7zip/7z.dll"
                                               expect bad "a file grown"
fresh; manifest_write "$work/p"; rm "$work/p/lib/cmake/Config.cmake"
                                               expect bad "a file gone"
fresh; manifest_write "$work/p"; printf y >"$work/p/lib/extra.a"
                                               expect bad "a file added"
fresh; manifest_write "$work/p"; sed -i '$d' "$work/p/MANIFEST.sha256"
                                               expect bad "the manifest cut short"
fresh; manifest_write "$work/p"; : >"$work/p/MANIFEST.sha256"
                                               expect bad "an empty manifest"
[ -z "$(ls "$work" | grep -v '^p$')" ] && echo "ok: nothing left beside the folder" \
  || { echo "FAIL: files left beside the folder"; failures=$((failures + 1)); }
[ "$failures" -eq 0 ]
