#!/bin/bash
# Signing a release with a site's certificate (scripts/sign-release.sh), with
# a throwaway CA and code-signing certificate made here: both signed programs
# verify against that CA, one changed byte breaks a signature, the signed
# programs still scan, apply and restore a sample PC LIS folder and open the
# window; a time stamp from a local RFC 3161 server (tsa_server.py) verifies;
# each refusal (a wrong password, a certificate that may not sign code,
# programs already signed, a missing tool, an unreachable time-stamp server)
# leaves the unsigned zip's bytes as they were and writes no signed
# zip.
# Usage: sign_test.sh ZIP SOURCE_DIR MAKE_SAMPLE WINDOW_TESTS FAKE_PATH_DIR RUNNER...
set -uo pipefail
release="$1" source="$2" make_sample="$3" window_tests="$4" fake_path="$5"
shift 5
runner=("$@")
sign="$source/scripts/sign-release.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
ok() { echo "ok   $*"; }
# Under Wine the build tree is drive Z:.
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }

echo "osslsigncode: $(osslsigncode --version 2>&1 | head -n 1)"
export FONTMEND_SIGN_PASSWORD='correct horse, battery staple'

# The throwaway CA and three certificates it issues: one for code signing,
# one for web servers only, and the code-signing one exported the way older
# Windows exports a .pfx (RC2/3DES, OpenSSL's legacy algorithms).
certs="$work/certs"
mkdir "$certs"
(
  cd "$certs" || exit 1
  openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj "/CN=Fontmend Test Root CA" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
  issue() {  # issue NAME SUBJECT EXTENSIONS
    openssl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "$2"
    printf 'basicConstraints=CA:FALSE\n%b' "$3" >"$1.ext"
    openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days 1 -extfile "$1.ext" -out "$1.pem"
    openssl pkcs12 -export -inkey "$1.key" -in "$1.pem" -certfile ca.pem -out "$1.pfx" \
      -passout env:FONTMEND_SIGN_PASSWORD "${@:4}"
  }
  issue codesign "/O=Test Lab Hospital/CN=Test Lab Hospital IT" \
    'keyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n'
  issue webserver "/CN=lis.test-lab.example" 'keyUsage=critical,digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n'
  cp codesign.key legacy.key && cp codesign.pem legacy.pem
  openssl pkcs12 -export -inkey legacy.key -in legacy.pem -certfile ca.pem -out legacy.pfx \
    -passout env:FONTMEND_SIGN_PASSWORD -legacy
  # A time-stamp authority of the same CA, for tsa_server.py.
  openssl req -newkey rsa:2048 -nodes -keyout tsa.key -out tsa.csr -subj "/CN=Fontmend Test TSA"
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=critical,timeStamping\n' >tsa.ext
  openssl x509 -req -in tsa.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 1 -extfile tsa.ext -out tsa.pem
  echo 01 >tsa.serial
  cat >tsa.cnf <<CONFIG
[ tsa ]
default_tsa = tsa_config
[ tsa_config ]
serial = $PWD/tsa.serial
crypto_device = builtin
signer_cert = $PWD/tsa.pem
certs = $PWD/ca.pem
signer_key = $PWD/tsa.key
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256, sha384, sha512
accuracy = secs:1
ordering = yes
tsa_name = yes
ess_cert_id_chain = no
ess_cert_id_alg = sha256
CONFIG
) >"$work/certs.log" 2>&1 || { cat "$work/certs.log"; echo "FAIL: the test certificates could not be made"; exit 1; }

# A fresh copy of the release in a folder of its own for each run.
release_copy() {  # release_copy DIR [SOURCE_ZIP]: prints the copy's path
  mkdir -p "$1"
  cp "${2:-$release}" "$1/$(basename "$release")"
  printf '%s/%s' "$1" "$(basename "$release")"
}

# --- A signed release ------------------------------------------------------
zip="$(release_copy "$work/good")"
before="$(sha256sum "$zip" | cut -c1-64)"
if ! bash "$sign" --pfx "$certs/codesign.pfx" "$zip" >"$work/sign.out" 2>&1; then
  cat "$work/sign.out"
  fail "signing with a code-signing certificate failed"
  exit 1
fi
signed="${zip%.zip}-signed.zip"
[ -f "$signed" ] || { fail "no signed zip at $signed"; exit 1; }
[ "$(sha256sum "$zip" | cut -c1-64)" = "$before" ] || fail "signing changed the unsigned zip"
grep -q "Signed by:  CN=Test Lab Hospital IT,O=Test Lab Hospital" "$work/sign.out" ||
  fail "the report does not name the signer: $(cat "$work/sign.out")"
mkdir "$work/u" "$work/s"
unzip -q "$zip" -d "$work/u" && unzip -q "$signed" -d "$work/s"
[ "$(unzip -Z1 "$signed" | tr '\n' ' ')" = "$(unzip -Z1 "$zip" | tr '\n' ' ')" ] ||
  fail "the signed zip holds other files than the unsigned one"
(cd "$work/s" && sha256sum --quiet --strict -c SHA256SUMS) || fail "the signed zip's SHA256SUMS does not match its files"
for text in "$work/u"/*.txt; do
  cmp -s "$text" "$work/s/$(basename "$text")" || fail "$(basename "$text") differs in the signed zip"
done
for program in HalvoranLISFontmend.exe fontmend.exe; do
  cmp -s "$work/u/$program" "$work/s/$program" && fail "$program is the same in the signed zip"
  if osslsigncode verify -in "$work/s/$program" -CAfile "$certs/ca.pem" >"$work/verify.log" 2>&1; then
    ok "$program verifies against the test CA"
  else
    cat "$work/verify.log"
    fail "$program does not verify against the test CA"
  fi
  osslsigncode verify -in "$work/u/$program" -CAfile "$certs/ca.pem" >/dev/null 2>&1 &&
    fail "the unsigned $program verifies"
done
grep -q 'Description: Halvoran LIS Fontmend\|Text description: Halvoran LIS Fontmend' \
  <(osslsigncode verify -in "$work/s/fontmend.exe" -CAfile "$certs/ca.pem" 2>&1) ||
  fail "the signature does not carry the program's name"

# One byte changed in the signed code, well inside the first section.
cp "$work/s/fontmend.exe" "$work/changed.exe"
offset=$(( $(stat -c %s "$work/changed.exe") / 3 ))
byte=$(od -An -tu1 -j "$offset" -N1 "$work/changed.exe" | tr -d ' ')
printf "$(printf '\\%03o' $(( byte ^ 1 )))" | dd of="$work/changed.exe" bs=1 seek="$offset" conv=notrunc status=none
cmp -s "$work/changed.exe" "$work/s/fontmend.exe" && fail "the byte was not changed"
if osslsigncode verify -in "$work/changed.exe" -CAfile "$certs/ca.pem" >"$work/verify.log" 2>&1; then
  fail "a signed program with one byte changed still verifies"
else
  ok "one changed byte breaks the signature ($(grep -m1 -i 'mismatch\|failed' "$work/verify.log" | tr -s ' '))"
fi

# An older Windows export (legacy algorithms) signs as well.
zip2="$(release_copy "$work/legacy")"
if bash "$sign" --pfx "$certs/legacy.pfx" "$zip2" >"$work/legacy.out" 2>&1; then
  unzip -q "${zip2%.zip}-signed.zip" fontmend.exe -d "$work/legacy/x"
  if osslsigncode verify -in "$work/legacy/x/fontmend.exe" -CAfile "$certs/ca.pem" >/dev/null 2>&1; then
    ok "a .pfx with legacy algorithms signs"
  else
    fail "the program signed from a legacy .pfx does not verify"
  fi
else
  cat "$work/legacy.out"
  fail "signing with a .pfx in legacy algorithms failed"
fi

# A time-stamped release, from a local RFC 3161 server: the signature then
# carries the authority's time, which verifies against the same CA.
python3 "$source/tests/release/tsa_server.py" "$certs/tsa.cnf" >"$work/tsa.port" 2>"$work/tsa.err" &
tsa_pid=$!
trap 'kill "$tsa_pid" 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ -s "$work/tsa.port" ] && break; sleep 0.1; done
tsa_url="http://127.0.0.1:$(cat "$work/tsa.port")/"
zip3="$(release_copy "$work/stamped")"
if bash "$sign" --pfx "$certs/codesign.pfx" --timestamp "$tsa_url" "$zip3" >"$work/stamped.out" 2>&1; then
  grep -q "Time stamp: $tsa_url" "$work/stamped.out" || fail "the report does not name the time-stamp server"
  unzip -q "${zip3%.zip}-signed.zip" HalvoranLISFontmend.exe -d "$work/stamped/x"
  osslsigncode verify -in "$work/stamped/x/HalvoranLISFontmend.exe" -CAfile "$certs/ca.pem" \
    -TSA-CAfile "$certs/ca.pem" >"$work/verify.log" 2>&1 || fail "the time-stamped program does not verify"
  if grep -q 'Timestamp Server Signature verification: ok' "$work/verify.log"; then
    ok "a time-stamped signature verifies ($(grep -m1 'Timestamp time' "$work/verify.log" | tr -s '\t ' ' '))"
  else
    fail "the signature carries no verified time stamp: $(grep -i timestamp "$work/verify.log" | head -n 3)"
  fi
else
  cat "$work/stamped.out" "$work/tsa.err"
  fail "signing with a time stamp from $tsa_url failed"
fi
kill "$tsa_pid" 2>/dev/null

# --- The signed programs at work, under the Wine runner -------------------
sample="$work/LIS"
"${runner[@]}" "$make_sample" "$sample" --templates 3 --kb 16 --seed 3 >/dev/null 2>"$work/sample.err" ||
  { cat "$work/sample.err"; fail "the sample could not be made"; }
originals="$(cd "$sample/files/template" && sha256sum ./*.tpf)"
fontmend="$work/s/fontmend.exe"
failures_before=$failures
for step in scan apply scan restore; do
  env PATH="$fake_path:$PATH" "${runner[@]}" "$fontmend" "$step" "$(windows_path "$sample")" --json --lang en \
    >"$work/$step.out" 2>"$work/$step.err" </dev/null
  rc=$?
  [ "$rc" -eq 0 ] || { fail "the signed fontmend.exe $step: exit $rc: $(head -c 300 "$work/$step.err")"; continue; }
  want=""
  case "$step" in apply) want=fixDone ;; restore) want=restoreDone ;; esac
  [ -z "$want" ] || python3 -c 'import json, sys; sys.exit(json.load(open(sys.argv[1]))["outcome"] != sys.argv[2])' \
    "$work/$step.out" "$want" || fail "$step: not $want: $(head -c 300 "$work/$step.out")"
done
[ "$(cd "$sample/files/template" && sha256sum ./*.tpf)" = "$originals" ] ||
  fail "the templates are not the originals after the signed program's Apply Fix and Restore"
[ "$failures" -eq "$failures_before" ] && ok "the signed fontmend.exe scans, applies and restores"

if env FONTMEND_GUI="$(windows_path "$work/s/HalvoranLISFontmend.exe")" FONTMEND_FAKE_PATH="$(windows_path "$fake_path")" \
  "${runner[@]}" "$window_tests" --gtest_filter=WindowTest.ApplyFixAndRestoreRunInTheBackgroundAndReport \
  >"$work/window.log" 2>&1 </dev/null; then
  ok "the signed HalvoranLISFontmend.exe opens its window, applies and restores"
else
  tail -n 30 "$work/window.log"
  fail "the window test on the signed HalvoranLISFontmend.exe"
fi

# --- Refusals ---------------------------------------------------------------
# refused NAME WANT_IN_MESSAGE PFX [ENV...] [-- EXTRA ARGS]: signs a fresh copy
# expecting exit 1, the message, the unsigned zip unchanged, no signed zip.
refused() {
  local name="$1" want="$2" pfx="$3"
  shift 3
  local envs=() extra=()
  while [ "$#" -gt 0 ] && [ "$1" != -- ]; do envs+=("$1"); shift; done
  [ "$#" -eq 0 ] || { shift; extra=("$@"); }
  local dir="$work/refused-$name" zip_in
  zip_in="$(release_copy "$dir" "${REFUSED_ZIP:-}")"
  local digest
  digest="$(sha256sum "$zip_in" | cut -c1-64)"
  env "${envs[@]}" bash "$sign" --pfx "$pfx" "${extra[@]}" "$zip_in" >"$dir/out" 2>&1
  local rc=$?
  local message
  message="$(cat "$dir/out")"
  if [ "$rc" -ne 1 ]; then
    fail "$name: exit $rc, expected 1: $message"
  elif [[ "$message" != *"$want"* ]]; then
    fail "$name: the message does not say '$want': $message"
  elif [ "$(sha256sum "$zip_in" | cut -c1-64)" != "$digest" ]; then
    fail "$name: the unsigned zip changed"
  elif compgen -G "$dir/*-signed.zip*" >/dev/null; then
    fail "$name: a signed zip was written: $(ls "$dir")"
  else
    ok "$name: refused ($message)"
  fi
}
refused wrong-password "the password is wrong" "$certs/codesign.pfx" FONTMEND_SIGN_PASSWORD=wrong
refused no-password "FONTMEND_SIGN_PASSWORD is not set" "$certs/codesign.pfx" -u FONTMEND_SIGN_PASSWORD
refused not-for-code "may not sign code" "$certs/webserver.pfx"
# A release whose programs are already signed, under the unsigned name.
REFUSED_ZIP="$signed" refused already-signed "already signed" "$certs/codesign.pfx"
# A PATH with every tool of this machine but osslsigncode.
mkdir "$work/bin"
for dir in /usr/local/bin /usr/bin /bin; do
  for tool in "$dir"/*; do
    name="$(basename "$tool")"
    [ "$name" = osslsigncode ] || [ -e "$work/bin/$name" ] || ln -s "$tool" "$work/bin/$name"
  done
done
refused no-osslsigncode "osslsigncode is not installed" "$certs/codesign.pfx" PATH="$work/bin"
# A time-stamp server that is not there: a port nothing listens on.
refused no-timestamp-server "could not sign" "$certs/codesign.pfx" -- --timestamp http://127.0.0.1:9/

bash "$sign" --help | grep -q FONTMEND_SIGN_PASSWORD || fail "--help does not name FONTMEND_SIGN_PASSWORD"
bash "$sign" --pfx "$certs/codesign.pfx" --password x "$zip" >/dev/null 2>&1
[ "$?" -eq 2 ] || fail "a password on the command line is not refused as a usage error"

[ "$failures" -eq 0 ] && echo "signing: ok" || { echo "signing: $failures failure(s)"; exit 1; }
