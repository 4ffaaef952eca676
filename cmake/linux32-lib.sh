# Whether this machine's kernel runs 32-bit x86 code (some virtual machines
# turn its IA-32 emulation off). Sourced by the linux-i686 runner and the
# test command.

# True when a 32-bit Linux program starts here: the i386 loader, run as a
# program, prints its help.
linux_runs_32bit() {
  [ -x /lib/ld-linux.so.2 ] && /lib/ld-linux.so.2 --help >/dev/null 2>&1
}
