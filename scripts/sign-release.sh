#!/bin/bash
# Signs the two programs of a release zip with a site's or the vendor's
# code-signing certificate and writes a signed release beside it.
set -euo pipefail

usage() {
  cat <<'USAGE'
Usage: scripts/sign-release.sh --pfx FILE [--timestamp URL] [--ca FILE] [ZIP]

Signs HalvoranLISFontmend.exe and fontmend.exe of a release zip with
Authenticode (SHA-256, through osslsigncode) and writes the signed release
beside the zip, in the same folder, as NAME-signed.zip: the same files, the
two programs signed, with its own SHA256SUMS. The unsigned zip is only read;
it stays the release that every build makes the same. An earlier signed zip
of the same name is replaced, once the new one is complete.

  ZIP              the release zip to sign; by default the one of the
                   windows build (build/windows/release/*-win32.zip)
  --pfx FILE       the certificate with its private key, as a PKCS#12 file
                   (.pfx or .p12, as Windows exports it); it must be valid
                   today and allowed to sign code
  --timestamp URL  an RFC 3161 time-stamp server (for example the one of the
                   certificate's issuer): the signature then stays valid after
                   the certificate expires; without it, it does not
  --ca FILE        the root certificate(s) the PCs trust, in PEM form, to
                   check the signed programs against; by default the
                   certificates in the PKCS#12 file and Debian's list of
                   public roots
  -h, --help       this text

The PKCS#12 file's password is read from the environment variable
FONTMEND_SIGN_PASSWORD, never from the command line (which other users of
the machine can see); it is handed to the tools through a pipe, never
written to a file:

  read -rs FONTMEND_SIGN_PASSWORD && export FONTMEND_SIGN_PASSWORD
  scripts/sign-release.sh --pfx site-codesign.pfx --timestamp http://timestamp.example.org

Before it signs, it checks that the tools are there (osslsigncode, openssl,
python3, unzip, sha256sum), that the zip's files match its SHA256SUMS, that
the password opens the PKCS#12 file, that its certificate may sign code and
is valid today, and that the programs are not signed yet. After signing, it
checks each signature against the root certificate(s), then reads the signed
zip back and checks it again. The first fault stops it with a message and
exit status 1 (2 for a wrong command line); the unsigned zip is left as it
was, and no signed zip is written.
USAGE
}

die() {
  echo "sign-release.sh: $*" >&2
  exit 1
}
usage_error() {
  echo "sign-release.sh: $*" >&2
  echo "Try 'scripts/sign-release.sh --help'." >&2
  exit 2
}

pfx="" timestamp="" ca="" zip=""
while [ "$#" -gt 0 ]; do
  case "$1" in
    -h|--help) usage; exit 0 ;;
    --pfx|--timestamp|--ca)
      [ "$#" -ge 2 ] && [ -n "$2" ] || usage_error "$1 needs a value"
      case "$1" in --pfx) pfx="$2" ;; --timestamp) timestamp="$2" ;; --ca) ca="$2" ;; esac
      shift 2 ;;
    --pfx=*) pfx="${1#--pfx=}"; shift ;;
    --timestamp=*) timestamp="${1#--timestamp=}"; shift ;;
    --ca=*) ca="${1#--ca=}"; shift ;;
    --password*|--pass*) usage_error "the password is read from FONTMEND_SIGN_PASSWORD only, never from the command line" ;;
    -*) usage_error "unknown option $1" ;;
    *)
      [ -z "$zip" ] || usage_error "one zip at a time ($zip and $1)"
      zip="$1"; shift ;;
  esac
done
[ -n "$pfx" ] || usage_error "--pfx FILE is required: the certificate to sign with"

for tool in osslsigncode openssl python3 unzip sha256sum; do
  command -v "$tool" >/dev/null 2>&1 ||
    die "$tool is not installed; on Debian: apt-get install $(case "$tool" in sha256sum) echo coreutils ;; *) echo "$tool" ;; esac)"
done
[ "${FONTMEND_SIGN_PASSWORD+set}" = set ] ||
  die "FONTMEND_SIGN_PASSWORD is not set: export the password of $pfx in it (read -rs FONTMEND_SIGN_PASSWORD && export FONTMEND_SIGN_PASSWORD)"
[ -f "$pfx" ] && [ -r "$pfx" ] || die "cannot read the certificate file $pfx"
[ -z "$ca" ] || { [ -f "$ca" ] && [ -r "$ca" ]; } || die "cannot read the root certificate file $ca"

source_dir="$(cd "$(dirname "$0")/.." && pwd)"
if [ -z "$zip" ]; then
  shopt -s nullglob
  found=("$source_dir"/build/windows/release/HalvoranLISFontmend-*-win32.zip)
  shopt -u nullglob
  [ "${#found[@]}" -eq 1 ] ||
    die "no release zip given, and build/windows/release holds ${#found[@]} release zips: build it first (bash scripts/run.sh) or name the zip"
  zip="${found[0]}"
fi
[ -f "$zip" ] || die "no such release zip: $zip"
case "$(basename "$zip")" in
  *-signed.zip) die "$zip is already a signed release: sign the unsigned one" ;;
  *.zip) ;;
  *) die "$zip is not a .zip file" ;;
esac
signed_zip="${zip%.zip}-signed.zip"
unsigned_digest="$(sha256sum "$zip" | cut -c1-64)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
chmod 700 "$work"

# The release as it is: every file listed in SHA256SUMS and matching it, the
# two programs among them, nothing else.
mkdir "$work/unsigned"
unzip -q "$zip" -d "$work/unsigned" 2>"$work/unzip.err" || die "cannot read $zip: $(head -n 1 "$work/unzip.err")"
[ -f "$work/unsigned/SHA256SUMS" ] || die "$zip holds no SHA256SUMS: it is not a release zip"
(cd "$work/unsigned" && sha256sum --quiet --strict -c SHA256SUMS >/dev/null 2>&1) ||
  die "the files of $zip do not match its SHA256SUMS: the zip is damaged or was changed; use a fresh copy"
mapfile -t files < <(awk '{print $2}' "$work/unsigned/SHA256SUMS")
mapfile -t entries < <(unzip -Z1 "$zip")
[ "${entries[*]}" = "${files[*]} SHA256SUMS" ] || die "$zip holds files that SHA256SUMS does not list, or not in its order"
programs=() texts=()
for f in "${files[@]}"; do
  case "$f" in *.exe) programs+=("$f") ;; *) texts+=("$f") ;; esac
done
[ "${programs[*]}" = "HalvoranLISFontmend.exe fontmend.exe" ] ||
  die "$zip holds the programs '${programs[*]}', expected HalvoranLISFontmend.exe and fontmend.exe"

# The certificate. The password travels in a pipe or the environment only.
pkcs12() {
  openssl pkcs12 -in "$pfx" -passin env:FONTMEND_SIGN_PASSWORD "$@" 2>"$work/openssl.err"
}
legacy=()
if ! pkcs12 -nokeys -out "$work/certs.pem"; then
  # Windows' older exports use algorithms OpenSSL 3 keeps in its legacy provider.
  legacy=(-legacy)
  pkcs12 -nokeys -out "$work/certs.pem" "${legacy[@]}" ||
    die "cannot open $pfx with the password in FONTMEND_SIGN_PASSWORD: the password is wrong, or the file is not a PKCS#12 (.pfx, .p12) file ($(head -n 1 "$work/openssl.err"))"
fi
pkcs12 -nocerts -nodes "${legacy[@]}" | grep -- '-----BEGIN .*PRIVATE KEY-----' >/dev/null ||
  die "$pfx holds no private key: export the certificate with its private key"
pkcs12 -clcerts -nokeys "${legacy[@]}" -out "$work/leaf.pem" && [ -s "$work/leaf.pem" ] ||
  die "$pfx holds no certificate for its private key"
subject="$(openssl x509 -in "$work/leaf.pem" -noout -subject -nameopt RFC2253 | sed 's/^subject=//')"
thumbprint="$(openssl x509 -in "$work/leaf.pem" -noout -fingerprint -sha1 | sed 's/.*=//; s/://g')"
eku="$(openssl x509 -in "$work/leaf.pem" -noout -ext extendedKeyUsage 2>/dev/null | sed 1d | tr -d ' ')"
if [ -n "$eku" ] && ! printf '%s\n' "$eku" | tr ',' '\n' | grep -qx 'CodeSigning'; then
  die "the certificate of $pfx ($subject) may not sign code: its extended key usage is '$eku', without Code Signing; ask for a code-signing certificate"
fi
usage_ext="$(openssl x509 -in "$work/leaf.pem" -noout -ext keyUsage 2>/dev/null | sed 1d | tr -d ' ')"
if [ -n "$usage_ext" ] && ! printf '%s\n' "$usage_ext" | tr ',' '\n' | grep -qx 'DigitalSignature'; then
  die "the certificate of $pfx ($subject) may not sign code: its key usage is '$usage_ext', without Digital Signature"
fi
openssl x509 -in "$work/leaf.pem" -noout -checkend 0 >/dev/null ||
  die "the certificate of $pfx ($subject) expired on $(openssl x509 -in "$work/leaf.pem" -noout -enddate | sed 's/.*=//')"
not_before="$(openssl x509 -in "$work/leaf.pem" -noout -startdate | sed 's/.*=//')"
[ "$(date -d "$not_before" +%s)" -le "$(date +%s)" ] ||
  die "the certificate of $pfx ($subject) is valid only from $not_before"
# osslsigncode reads the PKCS#12 file itself; one that needs the legacy
# algorithms is handed over re-encrypted with today's, with the same password.
signing_pfx="$pfx"
if [ "${#legacy[@]}" -gt 0 ]; then
  # The key stays encrypted with the password on its way (OpenSSL's default
  # for a PEM key, AES-256).
  { pkcs12 "${legacy[@]}" -passout env:FONTMEND_SIGN_PASSWORD -out "$work/converted.pem" &&
    openssl pkcs12 -export -in "$work/converted.pem" -passin env:FONTMEND_SIGN_PASSWORD \
      -passout env:FONTMEND_SIGN_PASSWORD -out "$work/signing.p12" 2>"$work/openssl.err"; } ||
    die "cannot convert $pfx for osslsigncode: $(head -n 1 "$work/openssl.err")"
  signing_pfx="$work/signing.p12"
fi
if [ -n "$ca" ]; then
  cp "$ca" "$work/roots.pem"
else
  cat "$work/certs.pem" > "$work/roots.pem"
  [ ! -r /etc/ssl/certs/ca-certificates.crt ] || cat /etc/ssl/certs/ca-certificates.crt >> "$work/roots.pem"
fi

# Whether a PE file carries a signature: its certificate table (data
# directory 4) is not empty.
pe_signed() {
  python3 - "$1" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
pe = struct.unpack_from("<I", data, 0x3C)[0]
if data[pe:pe + 4] != b"PE\0\0":
    sys.exit(3)
magic = struct.unpack_from("<H", data, pe + 24)[0]
directories = pe + 24 + (96 if magic == 0x10B else 112)
size = struct.unpack_from("<I", data, directories + 4 * 8 + 4)[0]
sys.exit(0 if size else 1)
PY
}

# osslsigncode verify, against the roots; the messages go to a log.
verify() {
  local args=(verify -in "$1" -CAfile "$work/roots.pem")
  [ -z "$timestamp" ] || args+=(-TSA-CAfile "$work/roots.pem")
  osslsigncode "${args[@]}" >"$2" 2>&1
}

for program in "${programs[@]}"; do
  if pe_signed "$work/unsigned/$program"; then
    die "$program in $zip is already signed: sign the release as the build made it"
  elif [ "$?" -ne 1 ]; then
    die "$program in $zip is not a Windows program"
  fi
done

mkdir "$work/signed"
sign_args=(-h sha256 -n "Halvoran LIS Fontmend" -pkcs12 "$signing_pfx" -readpass /dev/stdin)
[ -z "$timestamp" ] || sign_args+=(-ts "$timestamp")
for program in "${programs[@]}"; do
  if ! printf '%s' "$FONTMEND_SIGN_PASSWORD" |
      osslsigncode sign "${sign_args[@]}" -in "$work/unsigned/$program" -out "$work/signed/$program" \
        >"$work/sign.log" 2>&1; then
    reason="$(grep -v '^\s*$' "$work/sign.log" | tail -n 3 | tr '\n' ' ')"
    [ -z "$timestamp" ] || reason+="(the time-stamp server was $timestamp) "
    die "osslsigncode could not sign $program: $reason"
  fi
  verify "$work/signed/$program" "$work/verify.log" ||
    die "the signature of $program does not verify against the root certificates$([ -n "$ca" ] || echo ' (give the root the PCs trust with --ca FILE)'): $(grep -iE 'fail|error|mismatch' "$work/verify.log" | head -n 3 | tr '\n' ' ')"
done

# The signed release: the signed programs, the texts as they were.
python3 "$source_dir/cmake/make-release.py" "$work/signed.zip" \
  "${programs[@]/#/$work/signed/}" -- "${texts[@]/#/$work/unsigned/}" >/dev/null ||
  die "cannot write the signed zip"

# Read back before it is put in place.
mkdir "$work/readback"
unzip -q "$work/signed.zip" -d "$work/readback" || die "the signed zip just written cannot be read back"
(cd "$work/readback" && sha256sum --quiet --strict -c SHA256SUMS >/dev/null 2>&1) ||
  die "the signed zip just written does not match its SHA256SUMS"
[ "$(unzip -Z1 "$work/signed.zip" | tr '\n' ' ')" = "${entries[*]} " ] ||
  die "the signed zip just written does not hold the files of $zip"
for program in "${programs[@]}"; do
  cmp -s "$work/readback/$program" "$work/signed/$program" || die "$program reads back other than it was signed"
  verify "$work/readback/$program" "$work/verify.log" || die "$program of the signed zip does not verify when read back"
done
for text in "${texts[@]}"; do
  cmp -s "$work/readback/$text" "$work/unsigned/$text" || die "$text reads back other than in $zip"
done

[ "$(sha256sum "$zip" | cut -c1-64)" = "$unsigned_digest" ] || die "$zip changed while it was being signed: sign again"
cp "$work/signed.zip" "$signed_zip.part" || die "cannot write $signed_zip.part"
cmp -s "$work/signed.zip" "$signed_zip.part" || { rm -f "$signed_zip.part"; die "$signed_zip.part reads back other than written"; }
mv -f "$signed_zip.part" "$signed_zip" || die "cannot put $signed_zip in place"

echo "Signed by:  $subject"
echo "Thumbprint: $thumbprint (SHA-1, as Windows shows it)"
if [ -n "$timestamp" ]; then echo "Time stamp: $timestamp"; else echo "Time stamp: none (the signature ends with the certificate)"; fi
for program in "${programs[@]}"; do
  echo "  $(sha256sum "$work/signed/$program" | cut -c1-64)  $program"
done
echo "Wrote $signed_zip"
echo "The unsigned release is unchanged: $zip"
