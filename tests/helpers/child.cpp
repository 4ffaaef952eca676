// A child for the process tests. It writes "out:" and each argument in
// brackets to standard output, "err" to standard error, then "stdin:" and the
// number of bytes on its standard input, and exits with the status given by
// the first argument when that is a number.
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  std::fputs("out:", stdout);
  for (int i = 1; i < argc; ++i) std::printf("[%s]", argv[i]);
  std::fflush(stdout);
  std::fputs("|err|", stderr);
  std::fflush(stderr);
  long input = 0;
  while (std::fgetc(stdin) != EOF) ++input;
  std::printf("stdin:%ld", input);
  std::fflush(stdout);
  if (argc > 1) {
    char* end = nullptr;
    const long status = std::strtol(argv[1], &end, 10);
    if (end != argv[1] && *end == '\0') return static_cast<int>(status);
  }
  return 0;
}
