#!/usr/bin/env bash
# scripts/package with a signing certificate: a throwaway CA and code-signing certificate made here
# (nothing is kept), the package made with them, and osslsigncode's verdict, trusting only that CA,
# on the zip's binaries, the MSI with its custom action's DLL, and the binaries the MSI installs into
# a fresh Wine prefix.
#   signing_test.sh BUILD_DIR VERSION    (inside a Wine session: scripts/wine-session)
set -uo pipefail
build="$(cd "$1" && pwd)" version="$2"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$here/../.."
# shellcheck source=../../scripts/lib/wine.sh
source "$root/scripts/lib/wine.sh"

work="$(mktemp -d "${TESSEL_RUN_DIR:-/tmp}/signing.XXXXXX")"
server_pid=
cleanup() {
  [ -n "$server_pid" ] && wineserver_stop "$work/prefix" "$server_pid"
  rm -rf "$work"
}
trap cleanup EXIT
fail=0
check() { if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; fail=1; fi; }
quiet() { "$@" >"$work/last.log" 2>&1 || { cat "$work/last.log"; return 1; }; }

# The throwaway certificate chain and the PKCS#12 file scripts/package gets, its password in a file.
cd "$work" || exit 1
quiet openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj "/CN=Tessel test CA" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign || exit 1
quiet openssl req -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr -subj "/CN=Tessel test signer" || exit 1
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >signer.ext
quiet openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out signer.pem -days 2 \
  -extfile signer.ext || exit 1
printf 'throwaway password\n' >password.txt
quiet openssl pkcs12 -export -inkey signer.key -in signer.pem -certfile ca.pem -out signer.pfx \
  -passout file:password.txt || exit 1

TESSEL_SIGN_PFX="$work/signer.pfx" TESSEL_SIGN_PASSWORD_FILE="$work/password.txt" \
  "$root/scripts/package" --no-build --build "$build" --out "$work/package" >package.log 2>&1
check "scripts/package with a certificate succeeds" '[ $? = 0 ]' || cat package.log
check "scripts/package says it signed" 'grep -q "signed with $work/signer.pfx" package.log'

verify() { osslsigncode verify -CAfile "$work/ca.pem" -in "$1" >"$work/verify.log" 2>&1 && grep -q "Signature verification: ok" "$work/verify.log"; }
msi="$work/package/Tessel-$version-x64.msi"
mkdir -p unzipped && python3 -m zipfile -e "$work/package/Tessel-$version-x64.zip" unzipped
for name in Tessel.exe Huxel64.dll; do
  check "zip: $name signed by the test certificate" "verify 'unzipped/Tessel-$version/$name'"
done
check "MSI signed by the test certificate" "verify '$msi'"
msiinfo extract "$msi" Binary.ModeFolderAction >action.dll
check "the MSI's custom action DLL signed by the test certificate" "verify action.dll"
# The check can fail: an unsigned copy is refused.
cp "$build/bin/Tessel.exe" unsigned.exe || exit 1
check "an unsigned binary does not pass the check" "! verify unsigned.exe"

# Installed under Wine: what lands in Program Files is the signed binaries.
prefix_copy "$TESSEL_WINE_TEMPLATE" "$work/prefix"
server_pid="$(wineserver_start "$work/prefix")"
WINEPREFIX="$work/prefix" WINEDEBUG=-all "$TESSEL_WINE" msiexec /i "Z:${msi//\//\\}" /qn
check "the signed MSI installs" '[ $? = 0 ]'
for name in Tessel.exe Huxel64.dll; do
  check "installed $name signed by the test certificate" "verify '$work/prefix/drive_c/Program Files/Tessel/$name'"
done
exit $fail
