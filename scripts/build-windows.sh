#!/usr/bin/env bash
# Builds the Windows program, InstallWizard.exe, with mingw-w64: the static libraries come from
# scripts/windows-deps.sh (built once per machine, then reused), the program is linked into one
# self-contained file, checked to import only Windows system libraries, and signed. Prints the
# full path of the signed InstallWizard.exe as its last line.
#
#   STAGING=1             the staging variant (MIROVA_STAGING: the service endpoints can be
#                         overridden from the environment), in build-windows-staging/
#   WIN_APP_BUILD_DIR     build folder (default: build-windows or build-windows-staging)
#   Signing (docs/building-on-windows.md): MIROVA_SIGN_PKCS12 names a PKCS#12 file holding the
#   release certificate and its key, MIROVA_SIGN_PASSWORD_FILE the file with its password,
#   MIROVA_SIGN_CAFILE the CA bundle its verification trusts, MIROVA_SIGN_TIMESTAMP_URL a
#   time-stamping service. Without MIROVA_SIGN_PKCS12 a test certificate made in the build folder
#   signs the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
staging=${STAGING:-0}
if [ "$staging" = 1 ]; then
  build=${WIN_APP_BUILD_DIR:-$root/build-windows-staging}
  staging_option=ON
else
  build=${WIN_APP_BUILD_DIR:-$root/build-windows}
  staging_option=OFF
fi
say() { echo "build-windows: $*" >&2; }

"$root/scripts/setup.sh" >&2
prefix=$("$root/scripts/windows-deps.sh" | tail -n1)
[ -f "$prefix/MANIFEST.sha256" ] || { say "no Windows dependencies"; exit 1; }

# What CMake found in another prefix (Qt, OpenSSL, ...) stays in its cache: a new prefix starts
# the configuration afresh.
if [ -f "$build/CMakeCache.txt" ] && [ "$(cat "$build/deps-prefix" 2>/dev/null)" != "$prefix" ]; then
  say "the Windows dependencies changed: configuring $build afresh"
  rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
mkdir -p "$build" && printf '%s\n' "$prefix" >"$build/deps-prefix"
# The program users download is compiled for size, a section per function and datum, as its
# libraries are (scripts/windows-deps.sh): the link keeps only what is called.
size_flags=("-DCMAKE_C_FLAGS_RELEASE=-Os -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELEASE=-Os -DNDEBUG"
            "-DCMAKE_C_FLAGS=-ffunction-sections -fdata-sections"
            "-DCMAKE_CXX_FLAGS=-ffunction-sections -fdata-sections")
say "configuring $build (staging: $staging_option)"
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DMIROVA_WIN_DEPS_PREFIX="$prefix" -DMIROVA_7ZIP_DIR="$prefix/7zip" \
  -DCMAKE_BUILD_TYPE=Release -DMIROVA_BUILD_TESTS=OFF -DMIROVA_STAGING=$staging_option \
  "${size_flags[@]}" >&2
cmake --build "$build" -j"$(nproc)" >&2
unsigned=$build/src/app/InstallWizard.exe

# One file: whatever the import table names must be a library every Windows system has.
system_dlls=" advapi32.dll bcrypt.dll comctl32.dll comdlg32.dll crypt32.dll dwmapi.dll gdi32.dll
  imm32.dll iphlpapi.dll kernel32.dll msvcrt.dll netapi32.dll ole32.dll oleaut32.dll rpcrt4.dll
  secur32.dll setupapi.dll shell32.dll shlwapi.dll user32.dll userenv.dll uxtheme.dll version.dll
  winmm.dll wldap32.dll ws2_32.dll wtsapi32.dll dbghelp.dll normaliz.dll mpr.dll "
system_dlls=" $(echo $system_dlls) "
imports=$(x86_64-w64-mingw32-objdump -p "$unsigned" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z')
for dll in $imports; do
  case "$system_dlls" in
    *" $dll "*) ;;
    *) say "$unsigned imports $dll, which is not a Windows system library"; exit 1 ;;
  esac
done
say "imports only system libraries: $(echo $imports)"
# The import table is searched in System32 only (DependentLoadFlags of the load configuration).
load_flags=$(python3 "$root/src/app/windows/pe_load_config.py" --check "$unsigned") || true
[ "$load_flags" = "DependentLoadFlags 0x800" ] \
  || { say "$unsigned lacks its load configuration ($load_flags)"; exit 1; }

# Signing. A test certificate (made once per build folder) stands in for the release one.
signing=$build/signing
mkdir -p "$signing" "$build/dist"
if [ -n "${MIROVA_SIGN_PKCS12:-}" ]; then
  sign_key=(-pkcs12 "$MIROVA_SIGN_PKCS12")
  [ -n "${MIROVA_SIGN_PASSWORD_FILE:-}" ] && sign_key+=(-readpass "$MIROVA_SIGN_PASSWORD_FILE")
  cafile=${MIROVA_SIGN_CAFILE:-/etc/ssl/certs/ca-certificates.crt}
else
  if [ ! -s "$signing/test-signing.pem" ] || [ ! -s "$signing/test-ca.pem" ]; then
    say "making a test code-signing certificate in $signing"
    (
      cd "$signing"
      openssl req -x509 -newkey rsa:3072 -nodes -days 3650 -subj "/CN=Mirova Render Test CA" \
        -keyout test-ca.key -out test-ca.pem \
        -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" 2>/dev/null
      openssl req -newkey rsa:3072 -nodes -subj "/CN=Mirova Render Test Signing/O=Mirova Render" \
        -keyout test-signing.key -out test-signing.csr 2>/dev/null
      printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >ext.cnf
      openssl x509 -req -in test-signing.csr -CA test-ca.pem -CAkey test-ca.key -CAcreateserial \
        -days 3650 -extfile ext.cnf -out test-signing.pem 2>/dev/null
      chmod 600 test-ca.key test-signing.key
    )
  fi
  sign_key=(-certs "$signing/test-signing.pem" -key "$signing/test-signing.key")
  cafile=$signing/test-ca.pem
fi
timestamp=()
[ -n "${MIROVA_SIGN_TIMESTAMP_URL:-}" ] && timestamp=(-ts "$MIROVA_SIGN_TIMESTAMP_URL")
signed=$build/dist/InstallWizard.exe
rm -f "$signed.partial"
osslsigncode sign "${sign_key[@]}" "${timestamp[@]}" -h sha256 -n "Mirova Render Installer" \
  -in "$unsigned" -out "$signed.partial" >&2
osslsigncode verify -CAfile "$cafile" -in "$signed.partial" >"$build/dist/verify.txt" 2>&1 \
  || { cat "$build/dist/verify.txt" >&2; say "the signature does not verify"; exit 1; }
mv "$signed.partial" "$signed"
say "signed and verified ($(stat -c %s "$signed") bytes)"
echo "$signed"
