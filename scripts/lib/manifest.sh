# Sourced: a folder's manifest, MANIFEST.sha256 inside it, lists every other file of the folder
# with its SHA-256 digest. Written last, it marks a build folder as complete; a folder whose
# manifest is missing, or does not match its files one for one, is not to be used.

manifest_write() {  # manifest_write DIR: lists DIR's files (the manifest is made beside DIR first)
  local dir=$1 partial
  partial=$(mktemp "${dir%/}.manifest.XXXXXX") || return 1
  (cd "$dir" && find . -type f ! -name MANIFEST.sha256 -print0 | sort -z | xargs -0 -r sha256sum) \
    >"$partial" || { rm -f "$partial"; return 1; }
  mv "$partial" "$dir/MANIFEST.sha256"
}

manifest_verify() {  # manifest_verify DIR: true when the manifest exists and matches every file
  local dir=$1
  [ -s "$dir/MANIFEST.sha256" ] || return 1
  (cd "$dir" && sha256sum --quiet --strict -c MANIFEST.sha256 >/dev/null 2>&1) || return 1
  # A file added after the manifest was written is as suspect as one that changed.
  [ "$(cd "$dir" && find . -type f ! -name MANIFEST.sha256 | wc -l)" -eq "$(wc -l <"$dir/MANIFEST.sha256")" ]
}
