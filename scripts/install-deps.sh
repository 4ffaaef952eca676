#!/bin/bash
# Installs the Debian 12 packages that building and testing need. Idempotent
# and quick when everything is present: apt-get runs only for what is missing.
# 32-bit Wine (wine32, an i386 package) runs the shipped 32-bit programs, and
# the linux-i686 build (g++-multilib with the i386 zlib and OpenSSL) runs
# the engine's tests as 32-bit Linux programs, under qemu-i386 where the
# kernel runs no 32-bit code; both need the i386 architecture, added here
# when dpkg lacks it.
# Where the kernel runs no 32-bit code, the test command runs the shipped
# 32-bit programs under QEMU 10, which it downloads by name from Debian's
# bookworm-backports suite (cmake/qemu-fetch.sh): the suite is added to apt's
# sources here. Backports are never installed unless asked for by name, so
# the entry changes nothing that apt installs.
set -euo pipefail
cd "$(dirname "$0")/.."
source cmake/linux32-lib.sh

packages=(
  cmake ninja-build g++ make clang-format
  libgtest-dev googletest
  zlib1g-dev libssl-dev nlohmann-json3-dev
  g++-multilib zlib1g-dev:i386 libssl-dev:i386 qemu-user
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix libz-mingw-w64-dev
  wine wine64 wine32:i386 xvfb xauth fonts-wqy-zenhei locales
  zip unzip p7zip-full libarchive-tools par2 python3 libreoffice-writer-nogui strace osslsigncode openssl
  chromium poppler-utils
)

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

update=0
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "Adding the i386 architecture (for wine32 and the linux-i686 build)"
  $sudo dpkg --add-architecture i386
  update=1
fi

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$package")
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  update=1
fi
if [ "$update" -eq 1 ]; then
  $sudo apt-get update -qq
fi
if [ "${#missing[@]}" -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

backports=/etc/apt/sources.list.d/bookworm-backports.sources
if ! linux_runs_32bit && ! grep -rqs 'bookworm-backports' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  echo "Adding Debian's bookworm-backports suite to apt's sources (for QEMU 10, downloaded by the test command)"
  $sudo tee "$backports" >/dev/null <<'SOURCES'
Types: deb
URIs: http://deb.debian.org/debian
Suites: bookworm-backports
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  $sudo apt-get update -qq
fi
