#!/bin/bash
# Runs a command in a private user and mount namespace whose own binfmt_misc
# hands every i386 ELF program to QEMU's user-mode emulator: there 32-bit
# Linux programs (32-bit Wine's loader and everything it starts) run also
# where the kernel runs no 32-bit code. Nothing outside the namespace sees
# the registration (a binfmt_misc mounted in a new user namespace is that
# namespace's own, Linux 6.7 and later).
# Usage: qemu-i386-ns.sh QEMU_I386 COMMAND [ARGS...]
# Exits with 125 when the namespace or the registration cannot be made.
set -u
qemu=$(readlink -f "$1")
shift
if [ ! -x "$qemu" ]; then
  echo "qemu-i386-ns.sh: no qemu-i386 at $qemu" >&2
  exit 125
fi
# The i386 ELF magic and mask of Debian's qemu-user-binfmt; flag F opens the
# emulator now, so that it is found whatever the programs' view of the files.
magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
exec unshare --user --map-root-user --mount bash -c '
  if ! mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc 2>/dev/null; then
    echo "qemu-i386-ns.sh: cannot mount a private binfmt_misc (Linux 6.7 or later needed)" >&2
    exit 125
  fi
  if ! printf "%s" ":qemu-i386:M::$2:$3:$1:F" >/proc/sys/fs/binfmt_misc/register; then
    echo "qemu-i386-ns.sh: cannot register qemu-i386 in the private binfmt_misc" >&2
    exit 125
  fi
  shift 3
  export FONTMEND_UNDER_QEMU_NS=1
  exec "$@"' bash "$qemu" "$magic" "$mask" "$@"
