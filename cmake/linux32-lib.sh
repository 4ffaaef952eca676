# Whether this machine's kernel runs 32-bit x86 code (some virtual machines
# turn its IA-32 emulation off). Sourced by the linux-i686 runner and the
# test command.

# True when a 32-bit Linux program starts here by the kernel itself: the
# i386 loader, run as a program, prints its help. A kernel that hands i386
# programs to QEMU (a binfmt_misc entry, as qemu-user-binfmt registers)
# counts as one that runs none. The outer redirection keeps the shell's own
# report of a loader ended by a signal ("Bad system call" where a filter
# ends 32-bit programs) off the caller's standard error.
# FONTMEND_NO_IA32=1 makes a kernel that runs 32-bit code count as one that
# runs none (to try that path anywhere).
# Shell built-ins only, for a caller whose PATH finds nothing.
linux_runs_32bit() {
  [ -z "${FONTMEND_NO_IA32:-}" ] || return 1
  local state=""
  [ -r /proc/sys/fs/binfmt_misc/qemu-i386 ] && read -r state </proc/sys/fs/binfmt_misc/qemu-i386
  [ "$state" != enabled ] &&
    [ -x /lib/ld-linux.so.2 ] && { /lib/ld-linux.so.2 --help >/dev/null 2>&1; } 2>/dev/null
}
