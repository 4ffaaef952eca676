#!/bin/bash
# Brings Debian's qemu-user of the bookworm-backports suite (QEMU 10) into a
# folder of the build tree, by package name: `apt-get download` and
# `dpkg-deb` (its qemu-i386 only), so that no maintainer script runs and nothing registers
# itself for the whole machine. Debian 12's own qemu-user (7.2) takes 45 to
# 130 s to start each Wine process; QEMU 10 about half a second.
# Prints the path of its qemu-i386. Quick when the folder has it already.
# Usage: qemu-fetch.sh FOLDER
set -euo pipefail
folder="$1"
suite=bookworm-backports
qemu="$folder/root/usr/bin/qemu-i386"
if [ -x "$qemu" ] && "$qemu" --version 2>/dev/null | grep -qE 'version (1[0-9]|[2-9][0-9])\.'; then
  readlink -f "$qemu"
  exit 0
fi
if ! apt-cache show "qemu-user/$suite" >/dev/null 2>&1; then
  echo "qemu-fetch.sh: apt knows no qemu-user of $suite (scripts/install-deps.sh adds the suite to apt's sources)" >&2
  exit 1
fi
rm -rf "$folder"
mkdir -p "$folder/deb"
# apt's download user cannot write into root's build tree: a warning only.
(cd "$folder/deb" && apt-get download -qq "qemu-user/$suite" 2>&1 | grep -v 'unsandboxed' >&2 || true)
deb=$(ls "$folder"/deb/qemu-user_*.deb 2>/dev/null | head -1)
if [ -z "$deb" ]; then
  echo "qemu-fetch.sh: apt-get download qemu-user/$suite brought nothing" >&2
  exit 1
fi
# Of the package's files only qemu-i386 (a static program) is needed.
mkdir -p "$folder/root"
dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$folder/root" ./usr/bin/qemu-i386
rm -rf "$folder/deb"
if ! "$qemu" --version >/dev/null 2>&1; then
  echo "qemu-fetch.sh: the unpacked $qemu does not run" >&2
  exit 1
fi
readlink -f "$qemu"
