// Runs a command as on a kernel whose IA-32 emulation is off: a 32-bit x86
// program that the kernel itself starts, from the command or any of its
// children, is ended at its first system call (SIGSYS). 64-bit programs, and
// 32-bit ones that QEMU's user-mode emulator runs, are untouched.
// Build and use: gcc -o /tmp/without-ia32 scripts/without-ia32.c
//                /tmp/without-ia32 bash scripts/test.sh
#include <errno.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: without-ia32 COMMAND [ARGS...]\n");
    return 2;
  }
  struct sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_I386, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  struct sock_fprog prog = {sizeof filter / sizeof filter[0], filter};
  // Root may set the filter as it is; any other user must first give up
  // gaining rights through exec (set-user-ID programs then run without them).
  if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) != 0 &&
      (errno != EACCES || prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
       prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) != 0)) {
    fprintf(stderr, "without-ia32: seccomp: %s\n", strerror(errno));
    return 1;
  }
  execvp(argv[1], argv + 1);
  fprintf(stderr, "without-ia32: %s: %s\n", argv[1], strerror(errno));
  return 127;
}
