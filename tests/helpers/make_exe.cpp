// Writes a small program file for the command-line tests of how Windows runs
// PC LIS: make_exe PATH x86|x86-asInvoker|x64
#include <cstdio>
#include <cstring>
#include <fstream>

#include "tests/support/pe_builder.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: make_exe PATH x86|x86-asInvoker|x64\n", stderr);
    return 2;
  }
  fm::test::PeLayout layout;
  if (std::strcmp(argv[2], "x86-asInvoker") == 0) {
    layout.manifest = fm::test::manifestText("asInvoker");
  } else if (std::strcmp(argv[2], "x64") == 0) {
    layout.machine = 0x8664;
    layout.pe32Plus = true;
  } else if (std::strcmp(argv[2], "x86") != 0) {
    std::fputs("make_exe: unknown kind\n", stderr);
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << fm::test::peImage(layout);
  return out.flush() ? 0 : 1;
}
