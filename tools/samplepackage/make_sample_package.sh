#!/usr/bin/env bash
# Builds the sample package of Mirova Render: a small but complete application tree, packed the
# way the vendor packs it (a download archive holding "Mirova Render/mirovapackage.7z"), and
# prints the release service's answer for it as JSON. Usage: see README.md beside this script.
set -euo pipefail

usage() {
  cat >&2 <<'TXT'
usage: make_sample_package.sh --out DIR --launcher FILE --provider FILE [options]
  --base-url URL      where the download archive will be served (default http://127.0.0.1:8080)
  --version TEXT      "Version/InstallerVersion" of the tree (default 2.6.1.0498)
  --payload-mb N      size of a compressible payload that makes the extraction last a moment,
                      so that 7-Zip reports progress (default 16, 0 for none)
  --omit PATH         leave PATH (relative to the tree) out; may be repeated
  --sevenzip FILE     the 7-Zip console program (default: 7zz on PATH)
  --python FILE       a Windows python.exe for Python3/python.exe in Python3.zip (default: a text
                      file in its place)
  --uninstaller FILE  a Windows program installed as Uninstall.exe (default: a shell script)
TXT
  exit 2
}

out="" launcher="" provider="" base_url="http://127.0.0.1:8080" version="2.6.1.0498"
payload_mb=16 sevenzip="${SEVENZIP:-7zz}" python="" uninstaller=""
omit=()
while [ $# -gt 0 ]; do
  case "$1" in
    --out) out=$2; shift 2 ;;
    --launcher) launcher=$2; shift 2 ;;
    --provider) provider=$2; shift 2 ;;
    --base-url) base_url=${2%/}; shift 2 ;;
    --version) version=$2; shift 2 ;;
    --payload-mb) payload_mb=$2; shift 2 ;;
    --omit) omit+=("$2"); shift 2 ;;
    --sevenzip) sevenzip=$2; shift 2 ;;
    --python) python=$2; shift 2 ;;
    --uninstaller) uninstaller=$2; shift 2 ;;
    *) usage ;;
  esac
done
[ -n "$out" ] && [ -f "$launcher" ] && [ -f "$provider" ] || usage
case "$payload_mb" in ''|*[!0-9]*) usage ;; esac
[ -z "$python" ] || [ -f "$python" ] || usage
[ -z "$uninstaller" ] || [ -f "$uninstaller" ] || usage

mkdir -p "$out"
out=$(cd "$out" && pwd)
tree="$out/tree"
stage="$out/stage"
rm -rf "$tree" "$stage" "$out/download"
mkdir -p "$tree" "$stage/Mirova Render" "$out/download"

# A 1 x 1 icon (ICONDIR, one ICONDIRENTRY, a 32-bit BITMAPINFOHEADER, one pixel, its AND mask).
write_icon() {
  printf '\x00\x00\x01\x00\x01\x00\x01\x01\x00\x00\x01\x00\x20\x00\x30\x00\x00\x00\x16\x00\x00\x00' > "$1"
  printf '\x28\x00\x00\x00\x01\x00\x00\x00\x02\x00\x00\x00\x01\x00\x20\x00\x00\x00\x00\x00' >> "$1"
  printf '\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00' >> "$1"
  printf "$2" >> "$1"
  printf '\x00\x00\x00\x00' >> "$1"
}

# The launcher and the thumbnail provider keep the Windows file names; on Linux they are a native
# executable and a shared object, in the Windows package Windows programs.
install -m 755 "$launcher" "$tree/mirova_launcher.exe"
mkdir -p "$tree/framework"
install -m 755 "$provider" "$tree/framework/mra_thumbnail_provider.dll"

printf '[Version]\nInstallerVersion=%s\n' "$version" > "$tree/config.ini"
mkdir -p "$tree/usr"
printf '[General]\nlanguage=en-US\nrenderQuality=high\n' > "$tree/usr/usr.ini"

mkdir -p "$tree/icons"
write_icon "$tree/icons/mra.ico" '\x20\x60\xc0\xff'
write_icon "$tree/icons/document.ico" '\xc0\x60\x20\xff'

if [ -n "$uninstaller" ]; then
  install -m 755 "$uninstaller" "$tree/Uninstall.exe"
else
  printf '#!/bin/sh\necho "Mirova Render %s uninstaller (sample)"\n' "$version" > "$tree/Uninstall.exe"
  chmod 755 "$tree/Uninstall.exe"
fi

# The Python runtime: a real zip archive that the installer unpacks in place.
python_src="$stage/python"
mkdir -p "$python_src/Python3/Lib/site-packages"
if [ -n "$python" ]; then
  install -m 755 "$python" "$python_src/Python3/python.exe"
else
  printf 'sample python runtime %s\n' "$version" > "$python_src/Python3/python.exe"
fi
printf 'import sys\nsep = "/"\n' > "$python_src/Python3/Lib/os.py"
printf 'site packages of the sample runtime\n' > "$python_src/Python3/Lib/site-packages/README.txt"
mkdir -p "$tree/Engine/Binaries/ThirdParty"
(cd "$python_src" && "$sevenzip" a -tzip -bso0 -bsp0 "$tree/Engine/Binaries/ThirdParty/Python3.zip" Python3)

# Web extensions, nested.
ext="$tree/web/extensions"
mkdir -p "$ext/toolbar/icons" "$ext/a/deep/er"
printf 'export const name = "toolbar";\n' > "$ext/toolbar/index.js"
printf 'icon\n' > "$ext/toolbar/icons/run.svg"
printf '{"enabled": true}\n' > "$ext/a/b.js"
printf '{"depth": 3}\n' > "$ext/a/deep/er/c.json"
printf 'Web extensions of the sample application.\n' > "$ext/readme.txt"

# The default workspace content.
content="$tree/mirova_immerse/content"
mkdir -p "$content/m2" "$content/ext/33"
for f in m2/black_texture.jpg m2/normal.jpg m2/white_texture.jpg ext/33/texture.hdr; do
  printf 'sample default content %s\n' "$f" > "$content/$f"
done

# A compressible payload: LZMA needs a moment to unpack it, so 7-Zip prints progress.
if [ "$payload_mb" -gt 0 ]; then
  mkdir -p "$tree/Engine/Content"
  head -c $((payload_mb * 786432)) /dev/urandom | base64 > "$tree/Engine/Content/base.pak"
fi

for path in "${omit[@]+"${omit[@]}"}"; do
  rm -rf "${tree:?}/$path"
done

package="$stage/Mirova Render/mirovapackage.7z"
(cd "$tree" && "$sevenzip" a -mx=3 -bso0 -bsp0 "$package" .)
download_name="MirovaRender-$version.exe"
download="$out/download/$download_name"
# The package is already compressed: the download archive only stores it.
(cd "$stage" && "$sevenzip" a -t7z -mx=0 -bso0 -bsp0 "$download" "Mirova Render")
rm -rf "$stage"

md5=$(md5sum "$download" | cut -d' ' -f1)
size=$(stat -c %s "$download")
printf '{"code":0,"msg":"ok","data":{"latestAvailableInstaller":"%s/%s","installerMd5":"%s","installerSize":%s}}\n' \
  "$base_url" "$download_name" "$md5" "$size" | tee "$out/release.json"
