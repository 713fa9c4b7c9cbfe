#!/usr/bin/env bash
# Builds the libraries the Windows installer links statically (zlib, OpenSSL, libcurl, glog, Qt)
# and the 7-Zip console program it carries (7z.exe, 7z.dll), for 64-bit Windows with Debian's
# mingw-w64, from Debian's own source packages. The result is a prefix folder in a cache outside
# the clone, keyed by the source versions, the compiler and the build options, so the build runs
# once per machine and later runs reuse it. Prints the prefix as its last line.
#
#   MIROVA_WIN_DEPS_CACHE   cache folder (default: ${XDG_CACHE_HOME:-$HOME/.cache}/mirova-windows-deps)
#   MIROVA_WIN_DEPS_REFRESH=1  read Debian's source index again (newer package versions)
#   JOBS                    parallel jobs of the builds (default: nproc)
#
# A prefix counts as built only when its manifest (written last) lists every file with its
# digest and every digest matches; anything else is removed and built again.
set -euo pipefail

# The whole script is one function, read completely before it runs: a script edited while a long
# build runs must not change the running one.
main() {
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/lib/manifest.sh"
cache=${MIROVA_WIN_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/mirova-windows-deps}
jobs=${JOBS:-$(nproc)}
triple=x86_64-w64-mingw32
packages=(zlib openssl curl google-glog 7zip qtbase-opensource-src)
# Bump when a step below changes in a way its options do not show.
recipe_revision=1

say() { echo "windows-deps: $*" >&2; }
die() { say "$*"; exit 1; }

# --- Debian's source packages through a private apt state --------------------------------------
apt_dir=$cache/apt
apt_opts=(-o "Dir::Etc::sourcelist=/dev/null" -o "Dir::Etc::sourceparts=$apt_dir/sources.list.d"
          -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
          -o "Dir::State::status=/var/lib/dpkg/status" -o "Debug::NoLocking=1")

# The deb-src entries are the machine's own configured Debian archive entries with their type
# changed; no host name is written anywhere in the project.
write_source_list() {
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  local out=$apt_dir/sources.list.d/debian-src.sources tmp
  tmp=$(mktemp)
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    # deb822 stanzas: keep those of type deb, offer them as deb-src.
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         { n = split($0, line, "\n"); keep = 0; out = ""
           for (i = 1; i <= n; i++) {
             if (line[i] ~ /^Types:/) {
               if ((" " substr(line[i], 7) " ") ~ /[ \t]deb[ \t]/) keep = 1
               line[i] = "Types: deb-src"
             }
             out = out line[i] (i < n ? "\n" : "")
           }
           if (keep) print out }' "$f" >>"$tmp"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    # One-line entries: "deb [options] uri suite components..."
    sed -n 's/^[[:space:]]*deb[[:space:]]\+/deb-src /p' "$f" >>"${tmp}.list"
  done
  [ -s "${tmp}.list" ] && mv "${tmp}.list" "$apt_dir/sources.list.d/debian-src.list" || rm -f "${tmp}.list"
  if [ -s "$tmp" ]; then mv "$tmp" "$out"; else rm -f "$tmp" "$out"; fi
  ls "$apt_dir/sources.list.d/"* >/dev/null 2>&1 || die "no Debian archive entry found under /etc/apt"
}

refresh_index() {
  write_source_list
  say "reading Debian's source index into $apt_dir"
  apt-get "${apt_opts[@]}" -qq update || die "apt-get update (deb-src) failed"
  touch "$apt_dir/index-ready"
}

if [ "${MIROVA_WIN_DEPS_REFRESH:-0}" = 1 ] || [ ! -f "$apt_dir/index-ready" ]; then
  refresh_index
fi

# Each source package is fetched and unpacked once into the cache, and that copy is what later
# runs build and key on (no network then). The newest version the index lists comes first; a
# version the archive cannot serve (an index newer than its pool) gives way to the next.
sources=$cache/sources
fetch_source() {  # fetch_source <package>
  local p=$1 dir=$sources/$1 v
  [ -f "$dir/version" ] && [ -d "$dir/src" ] && return 0
  rm -rf "$dir" && mkdir -p "$dir"
  for v in $(apt-cache "${apt_opts[@]}" showsrc --only-source "$p" 2>/dev/null                | sed -n 's/^Version: //p' | sort -Vru); do
    rm -rf "$dir/get" && mkdir -p "$dir/get"
    if (cd "$dir/get" && apt-get "${apt_opts[@]}" -qq source --download-only "$p=$v" >/dev/null 2>&1); then
      (cd "$dir/get" && dpkg-source -x ./*.dsc "$dir/src" >"$dir/unpack.log" 2>&1) \
        || die "unpacking the source package $p $v failed"
      rm -rf "$dir/get"
      echo "$v" >"$dir/version"
      say "source package $p $v"
      return 0
    fi
    say "source package $p $v: the archive does not serve it, trying an older one"
  done
  die "no version of the source package $p could be fetched"
}

declare -A version
for p in "${packages[@]}"; do
  fetch_source "$p"
  version[$p]=$(cat "$sources/$p/version")
done

# --- build options, and the cache key they make --------------------------------------------------
compiler_version=$($triple-g++-posix --version | head -1)
openssl_options="mingw64 --cross-compile-prefix=$triple- no-shared no-tests no-module"
zlib_options="cmake zlibstatic"
curl_options="-DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DCURL_USE_OPENSSL=ON
  -DOPENSSL_USE_STATIC_LIBS=ON -DCURL_ZLIB=ON -DCURL_USE_LIBSSH2=OFF -DUSE_LIBIDN2=OFF
  -DCURL_DISABLE_LDAP=ON -DENABLE_MANUAL=OFF -DCURL_USE_LIBPSL=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF
  -DUSE_NGHTTP2=OFF"
glog_options="-DBUILD_SHARED_LIBS=OFF -DWITH_GFLAGS=OFF -DWITH_UNWIND=OFF -DWITH_GTEST=OFF
  -DBUILD_TESTING=OFF"
sevenzip_options="IS_MINGW=1 IS_X64=1 DISABLE_RAR=1"
# Only what the installer uses: Core, Gui, Widgets, Network with OpenSSL linked in, the Windows
# platform plugin and style. Tablet support needs wintab.h, which Debian's tarball leaves out.
qt_options="-xplatform win32-g++ -device-option CROSS_COMPILE=$triple- -platform linux-g++
  -opensource -confirm-license -release -static -static-runtime -nomake examples -nomake tests
  -no-opengl -no-dbus -no-icu -system-zlib -qt-libpng -no-libjpeg -no-gif -qt-pcre -qt-harfbuzz
  -no-feature-sql -no-feature-printer -no-feature-concurrent -no-feature-xml
  -no-feature-tabletevent -no-feature-testlib -openssl-linked"

key_text=$( {
  echo "revision $recipe_revision"; echo "$compiler_version"
  for p in "${packages[@]}"; do echo "$p ${version[$p]}"; done
  echo "$openssl_options"; echo "$zlib_options"; echo "$curl_options"; echo "$glog_options"
  echo "$sevenzip_options"; echo "$qt_options"; } )
key=$(printf '%s\n' "$key_text" | sha256sum | cut -c1-16)
prefix=$cache/deps-$key
work=$cache/work-$key
if manifest_verify "$prefix"; then
  say "reusing $prefix"
  echo "$prefix"
  exit 0
fi
# Half-made builds of other keys (older sources or options) only take space.
for other in "$cache"/work-*; do
  [ -d "$other" ] && [ "$other" != "$work" ] && rm -rf "$other" "$cache/deps-${other##*/work-}"
done
# A prefix without its work folder is not a build in progress, and one with a manifest was
# finished once: either way it is damaged or half-written, and nothing of it is kept.
if [ -e "$prefix" ] && { [ ! -d "$work" ] || [ -e "$prefix/MANIFEST.sha256" ]; }; then
  say "$prefix is incomplete or damaged: building it again"
  rm -rf "$prefix" "$work"
fi

# --- the build ------------------------------------------------------------------------------------
say "building into $prefix (sources: $(for p in "${packages[@]}"; do printf '%s %s, ' "$p" "${version[$p]}"; done))"
mkdir -p "$prefix"/{bin,include,lib} "$work/stamps"

# Build systems that take the compiler as "<triple>-gcc" get the -posix variants (std::thread,
# std::mutex) through a folder early in PATH.
toolbin=$work/toolbin
mkdir -p "$toolbin"
for tool in gcc g++; do ln -sf "$(command -v $triple-$tool-posix)" "$toolbin/$triple-$tool"; done
export PATH=$toolbin:$PATH

fetch() { echo "$sources/$1/src"; }

step() {  # step <name> <function>: runs once per work folder
  local name=$1
  if [ -f "$work/stamps/$name" ]; then say "$name: already built"; return; fi
  local start=$SECONDS
  say "$name: building"
  # Not part of a condition, so that errexit holds inside the step.
  set +e
  (set -e; "$2") >"$work/$name.log" 2>&1
  local status=$?
  set -e
  if [ $status -ne 0 ]; then tail -40 "$work/$name.log" >&2; die "$name failed (log: $work/$name.log)"; fi
  say "$name: done in $((SECONDS - start)) s"
  touch "$work/stamps/$name"
}

cmake_cross() {  # cmake_cross <source> <build> <options...>
  local src=$1 bld=$2; shift 2
  cmake -S "$src" -B "$bld" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DMIROVA_WIN_DEPS_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" "$@"
  cmake --build "$bld" -j"$jobs"
  cmake --install "$bld"
}

build_zlib() {
  # Debian's zlib tarball has no win32 makefile; of the CMake project only the static library
  # builds for Windows (the shared one's resource fails in windres).
  rm -rf "$work/zlib-src" && cp -a "$(fetch zlib)" "$work/zlib-src"
  cmake -S "$work/zlib-src" -B "$work/zlib" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release
  cmake --build "$work/zlib" -j"$jobs" --target zlibstatic
  install -m644 "$work/zlib/libzlibstatic.a" "$prefix/lib/libz.a"
  install -m644 "$work/zlib-src/zlib.h" "$work/zlib/zconf.h" "$prefix/include/"
}

build_openssl() {
  local src; src=$(fetch openssl)
  rm -rf "$work/openssl" && cp -a "$src" "$work/openssl" && cd "$work/openssl"
  # shellcheck disable=SC2086
  ./Configure $openssl_options --prefix="$prefix" --libdir=lib --openssldir="$prefix/ssl"
  make -j"$jobs" build_libs
  make install_dev
}

build_curl() {
  local src; src=$(fetch curl)
  # shellcheck disable=SC2086
  cmake_cross "$src" "$work/curl" $curl_options -DOPENSSL_ROOT_DIR="$prefix" \
    -DZLIB_ROOT="$prefix"
}

build_glog() {
  local src; src=$(fetch google-glog)
  # shellcheck disable=SC2086
  cmake_cross "$src" "$work/glog" $glog_options
}

build_7zip() {
  local src; src=$(fetch 7zip)
  rm -rf "$work/7zip" && cp -a "$src" "$work/7zip"
  local d
  for d in CPP/7zip/UI/Console CPP/7zip/Bundles/Format7zF; do
    # shellcheck disable=SC2086
    make -C "$work/7zip/$d" -f makefile.gcc $sevenzip_options CC=$triple-gcc-posix \
      CXX=$triple-g++-posix RC=$triple-windres -j"$jobs"
  done
  mkdir -p "$prefix/7zip"
  install -m644 "$work/7zip/CPP/7zip/UI/Console/_o/7z.exe" "$prefix/7zip/7z.exe"
  install -m644 "$work/7zip/CPP/7zip/Bundles/Format7zF/_o/7z.dll" "$prefix/7zip/7z.dll"
  install -m644 "$work/7zip/DOC/License.txt" "$prefix/7zip/License.txt" 2>/dev/null || true
}

build_qt() {
  local src; src=$(fetch qtbase-opensource-src)
  rm -rf "$work/qt" && mkdir -p "$work/qt" && cd "$work/qt"
  # shellcheck disable=SC2086
  "$src/configure" $qt_options -prefix "$prefix/qt" -I "$prefix/include" -L "$prefix/lib" \
    OPENSSL_PREFIX="$prefix" \
    "OPENSSL_LIBS=-L$prefix/lib -lssl -lcrypto -lws2_32 -lcrypt32 -lbcrypt -luser32 -ladvapi32"
  make -j"$jobs"
  make install
}

total_start=$SECONDS
step zlib build_zlib
step openssl build_openssl
step curl build_curl
step glog build_glog
step 7zip build_7zip
step qt build_qt

printf '%s\n' "$key_text" >"$prefix/BUILD-INFO"
echo "build seconds: $((SECONDS - total_start))" >>"$prefix/BUILD-INFO"
manifest_write "$prefix"
rm -rf "$work"
say "built in $((SECONDS - total_start)) s"
echo "$prefix"
}

main "$@"
