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
  fm::test::PeSpec spec;
  if (std::strcmp(argv[2], "x86-asInvoker") == 0) {
    spec.manifest = fm::test::manifestText("asInvoker");
  } else if (std::strcmp(argv[2], "x64") == 0) {
    spec.machine = 0x8664;
    spec.pe32Plus = true;
  } else if (std::strcmp(argv[2], "x86") != 0) {
    std::fputs("make_exe: unknown kind\n", stderr);
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << fm::test::peImage(spec);
  return out.flush() ? 0 : 1;
}
