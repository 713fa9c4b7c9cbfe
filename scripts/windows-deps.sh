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
recipe_revision=3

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
# Every library is compiled for size and with a section per function and per datum, so that the
# installer's link (--gc-sections) keeps only what it calls.
size_flags="-Os -ffunction-sections -fdata-sections"
# OpenSSL: what a TLS 1.2/1.3 client of Qt and libcurl needs. Left out: the legacy provider and
# the old ciphers and digests only it or nobody here uses (DES and RC2 are optional in Qt's key
# code; libcurl takes NTLM for proxies from Windows itself), DTLS, SRP, SRTP, SCTP, certificate
# transparency, OCSP stapling, CMS, time stamps, compression, engines and the configuration file:
# nothing reads an openssl.cnf at start, since the configured folder is a path of the build
# machine that on a user's machine any account may create (an elevated installer must not load
# engines or settings from there).
openssl_options="mingw64 --cross-compile-prefix=$triple- no-shared no-tests no-module
  no-legacy no-engine no-autoload-config no-comp no-dtls no-srp no-srtp no-sctp no-ct no-ocsp
  no-cms no-ts no-ui-console no-async no-idea no-mdc2 no-rc2 no-rc4 no-rc5 no-md4 no-des
  no-camellia no-seed no-whirlpool no-cast no-bf no-aria no-sm2 no-sm3 no-sm4 no-siphash
  no-scrypt no-gost no-rfc3779 no-ec2m no-capieng no-padlockeng no-afalgeng no-devcryptoeng
  no-filenames $size_flags"
zlib_options="cmake zlibstatic $size_flags"
# libcurl carries the event-tracking client's HTTPS posts: HTTP only (proxies and their
# authentication kept), no cookies, alt-svc, HSTS store, MIME forms, .netrc, DNS over HTTPS,
# progress meter or option tables; it does not read the OpenSSL configuration file either (see
# above). The picky compiler warnings are some forty compiler checks that change nothing in the
# library.
curl_options="-DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DCURL_USE_OPENSSL=ON
  -DOPENSSL_USE_STATIC_LIBS=ON -DCURL_ZLIB=ON -DCURL_USE_LIBSSH2=OFF -DUSE_LIBIDN2=OFF
  -DCURL_DISABLE_LDAP=ON -DENABLE_MANUAL=OFF -DCURL_USE_LIBPSL=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF
  -DUSE_NGHTTP2=OFF -DHTTP_ONLY=ON -DCURL_DISABLE_COOKIES=ON -DCURL_DISABLE_ALTSVC=ON
  -DCURL_DISABLE_HSTS=ON -DCURL_DISABLE_MIME=ON -DCURL_DISABLE_NETRC=ON -DCURL_DISABLE_DOH=ON
  -DCURL_DISABLE_GETOPTIONS=ON -DCURL_DISABLE_LIBCURL_OPTION=ON -DCURL_DISABLE_PROGRESS_METER=ON
  -DENABLE_UNIX_SOCKETS=OFF -DCURL_DISABLE_OPENSSL_AUTO_LOAD_CONFIG=ON
  -DPICKY_COMPILER=OFF"
glog_options="-DBUILD_SHARED_LIBS=OFF -DWITH_GFLAGS=OFF -DWITH_UNWIND=OFF -DWITH_GTEST=OFF
  -DBUILD_TESTING=OFF"
# 7-Zip's decoders (its C code: LZMA, LZMA2, PPMd, the branch filters, CRC) keep its own -O2, as
# they are the installer's hot loop; its C++ (archive formats, the console, the codecs' wrappers)
# is compiled for size; the programs are linked without symbols.
sevenzip_options="IS_MINGW=1 IS_X64=1 DISABLE_RAR=1 CXXFLAGS_EXTRA=-Os LFLAGS_STRIP=-s"
# Qt: Core, Gui, Widgets, Network with OpenSSL linked in, the Windows platform plugin and the
# native style; compiled for size, a section per function. Tablet support needs wintab.h, which
# Debian's tarball leaves out. The features below are what the installer never uses; each was
# checked against the window (labels, line edits, check box, push buttons, progress bar, style
# sheets, message boxes, the folder dialog and its fallback widgets), the network (HTTP and HTTPS
# through QNetworkAccessManager, system proxies), QProcess, QSettings and the UTF-8 codec. The
# tab bar and widget, the table view, the tool bar, the menu and status bars and the input dialog
# stay although the window shows none of them: the native style and QMainWindow need them to
# build. Direct2D itself stays: without it Qt leaves out its DirectWrite font engine, which
# draws the text of a window scaled for a high-DPI screen; only the Direct2D 1.1 platform plugin
# (a second Windows platform plugin that nobody selects) goes.
qt_features_off="
  sql printer concurrent xml tabletevent testlib
  sharedmemory systemsemaphore statemachine qeventtransition gestures
  jalalicalendar hijricalendar islamiccivilcalendar timezone big_codecs commandlineparser
  topleveldomain
  mimetype xmlstream sha3-fast
  identityproxymodel transposeproxymodel concatenatetablesproxymodel
  movie picture pdf systemtrayicon sessionmanager whatsthis draganddrop desktopservices
  textmarkdownreader textmarkdownwriter textodfwriter imageformat_ppm imageformat_xbm ico
  tuiotouch vulkan direct2d1_1
  style-fusion commandlinkbutton datetimeedit calendarwidget textbrowser splashscreen lcdnumber
  dial mdiarea dockwidget toolbox fontcombobox fontdialog colordialog
  errormessage wizard progressdialog keysequenceedit datawidgetmapper columnview
  undocommand undostack undogroup undoview graphicsview graphicseffect syntaxhighlighter
  tablewidget treewidget listwidget statustip
  rubberband scroller effects
  ftp dtls ocsp sctp networkdiskcache localserver dnslookup udpsocket bearermanagement"
qt_options="-xplatform win32-g++ -device-option CROSS_COMPILE=$triple- -platform linux-g++
  -opensource -confirm-license -release -static -static-runtime -optimize-size -gc-binaries
  -nomake examples -nomake tests -no-opengl -no-dbus -no-icu -no-freetype
  -system-zlib -qt-libpng -no-libjpeg -no-gif -qt-pcre -qt-harfbuzz -no-libmd4c -openssl-linked
  $(for f in $qt_features_off; do printf -- '-no-feature-%s ' "$f"; done)"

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
    -DCMAKE_INSTALL_PREFIX="$prefix" "-DCMAKE_C_FLAGS_RELEASE=$size_flags -DNDEBUG" \
    "-DCMAKE_CXX_FLAGS_RELEASE=$size_flags -DNDEBUG" "$@"
  cmake --build "$bld" -j"$jobs"
  cmake --install "$bld"
}

build_zlib() {
  # Debian's zlib tarball has no win32 makefile; of the CMake project only the static library
  # builds for Windows (the shared one's resource fails in windres).
  rm -rf "$work/zlib-src" && cp -a "$(fetch zlib)" "$work/zlib-src"
  cmake -S "$work/zlib-src" -B "$work/zlib" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release "-DCMAKE_C_FLAGS_RELEASE=$size_flags -DNDEBUG"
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
  # The common style's 128-pixel icons (drives, folders, files) are a quarter of a megabyte of
  # the program, and only a fallback for icons Windows itself supplies; where one is asked for at
  # that size the 32-pixel image is scaled. They leave the widgets' resource file of a copy.
  rm -rf "$work/qt-src" && cp -a "$src" "$work/qt-src" && src=$work/qt-src
  sed -i '/-128\.png<\/file>/d' "$src/src/widgets/styles/qstyle.qrc"
  rm -rf "$work/qt" && mkdir -p "$work/qt" && cd "$work/qt"
  local start=$SECONDS
  # shellcheck disable=SC2086
  "$src/configure" $qt_options -prefix "$prefix/qt" -I "$prefix/include" \
    -L "$prefix/lib" OPENSSL_PREFIX="$prefix" \
    "OPENSSL_LIBS=-L$prefix/lib -lssl -lcrypto -lws2_32 -lcrypt32 -lbcrypt -luser32 -ladvapi32"
  say "qt: configured in $((SECONDS - start)) s"
  make -j"$jobs"
  say "qt: compiled in $((SECONDS - start)) s"
  make install
}

parallel_steps() {  # parallel_steps "NAME FUNCTION"...: the steps side by side, each with its log
  local name_and_function pids=() pid failed=0
  for name_and_function in "$@"; do
    # shellcheck disable=SC2086
    (step $name_and_function) &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
  [ $failed -eq 0 ] || die "a step failed (its log is named above)"
}

total_start=$SECONDS
step zlib build_zlib
step openssl build_openssl
# Once OpenSSL is there the rest is independent. Qt's configure, its qmake and curl's compiler
# checks each run one compiler at a time: beside one another and 7-Zip's compile they keep every
# core busy.
parallel_steps "qt build_qt" "curl build_curl" "glog build_glog" "7zip build_7zip"

printf '%s\n' "$key_text" >"$prefix/BUILD-INFO"
echo "build seconds: $((SECONDS - total_start))" >>"$prefix/BUILD-INFO"
manifest_write "$prefix"
rm -rf "$work"
say "built in $((SECONDS - total_start)) s"
echo "$prefix"
}

main "$@"; exit
