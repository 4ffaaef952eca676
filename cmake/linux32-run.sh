#!/bin/bash
# Runs a 32-bit Linux program of the linux-i686 build: directly where the
# kernel runs 32-bit code, else under QEMU's user-mode emulator (qemu-i386
# from Debian's qemu-user, with the machine's own i386 libraries).
# Usage: linux32-run.sh PROGRAM [ARGS...]
# Under QEMU the program's children are the kernel's to run (QEMU runs only
# the program it starts), and posix_spawn's child is a plain fork, which
# cannot tell the parent that its exec failed; FONTMEND_UNDER_QEMU=1 lets
# the one test that needs that report skip itself.
# Shell built-ins only up to the exec: a test may run the program with a PATH
# that finds nothing (no tasklist, no dirname).
source "${BASH_SOURCE[0]%/*}/linux32-lib.sh"
if linux_runs_32bit; then
  exec "$@"
fi
export FONTMEND_UNDER_QEMU=1
qemu=$(type -P qemu-i386) || qemu=/usr/bin/qemu-i386
exec "$qemu" -L / "$@"
