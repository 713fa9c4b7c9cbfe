#!/usr/bin/env bash
# Run one test program inside a fresh HOME, XDG folders and system root, removed afterwards.
set -u
scratch=$(mktemp -d "${TMPDIR:-/tmp}/mirova-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home"
export XDG_CONFIG_HOME="$HOME/.config"
export XDG_DATA_HOME="$HOME/.local/share"
export XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$scratch/run"
export MIROVA_SYSTEM_ROOT="$scratch/system"
export TMPDIR="$scratch/tmp"
# Analytics of every window a test builds goes to a closed loopback port unless the test points
# it somewhere itself: no test waits on name resolution of the vendor's hosts.
export MIROVA_GA_URL=${MIROVA_GA_URL:-http://127.0.0.1:9/mp/collect}
export MIROVA_TRACKING_URL=${MIROVA_TRACKING_URL:-http://127.0.0.1:9/sa}
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" "$MIROVA_SYSTEM_ROOT" "$TMPDIR"
chmod 700 "$XDG_RUNTIME_DIR"
"$@"
