#!/usr/bin/env bash
# Compiles one-line probes with the include path of each product library: a header of a layer
# below must be found, a header of a layer above (or beside) must not.
# Usage: test_layers.sh COMPILER FOLDER-WITH-<layer>.includes
set -uo pipefail
compiler=$1
folder=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# probe LAYER HEADER found|missing
probe() {
  local layer=$1 header=$2 expected=$3 flags=() dir
  while IFS= read -r dir; do
    [ -n "$dir" ] && flags+=("-I$dir")
  done <"$folder/$layer.includes"
  printf '#include "%s"\n' "$header" >"$work/probe.cpp"
  local output
  output=$("$compiler" -std=c++17 -fPIC -fsyntax-only "${flags[@]}" "$work/probe.cpp" 2>&1)
  local status=$?
  local outcome=found
  if [ $status -ne 0 ]; then
    if grep -q "$header: No such file or directory" <<<"$output"; then
      outcome=missing
    else
      outcome="error: $(head -3 <<<"$output")"
    fi
  fi
  if [ "$outcome" != "$expected" ]; then
    echo "FAIL: $layer including $header: expected $expected, got $outcome"
    failures=$((failures + 1))
  else
    echo "ok: $layer including $header: $outcome"
  fi
}

probe platform platform/platform.h found
probe platform core/endpoints.h missing
probe core core/folders.h found
probe core download/httphelper.h missing
probe core analytics/clientid.h missing
probe download core/endpoints.h found
probe download analytics/usagereporter.h missing
probe download install/installrun.h missing
probe download window/mainwindow.h missing
probe analytics core/registry.h found
probe analytics download/httphelper.h missing
probe analytics install/installrun.h missing
probe analytics window/mainwindow.h missing
probe install download/httphelper.h found
probe install analytics/usagereporter.h found
probe install window/mainwindow.h missing
probe install ui_mainwindow.h missing
probe window install/installrun.h found
probe window app/startup.h missing

[ $failures -eq 0 ] || exit 1
