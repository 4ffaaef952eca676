# Whether this machine's kernel runs 32-bit x86 code (some virtual machines
# turn its IA-32 emulation off). Sourced by the linux-i686 runner and the
# test command.

# True when a 32-bit Linux program starts here by the kernel itself: the
# i386 loader, run as a program, prints its help. A kernel that hands i386
# programs to QEMU (a binfmt_misc entry, as qemu-user-binfmt registers)
# counts as one that runs none.
linux_runs_32bit() {
  ! grep -qsx enabled /proc/sys/fs/binfmt_misc/qemu-i386 &&
    [ -x /lib/ld-linux.so.2 ] && /lib/ld-linux.so.2 --help >/dev/null 2>&1
}
