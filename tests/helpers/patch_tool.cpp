// Runs the template scanner and rewriter on one file, for the tests that
// check rewritten archives with other programs.
//   patch_tool count TEMPLATE        prints the reference count
//   patch_tool patch TEMPLATE OUTPUT prints the handled count
// Errors go to standard error with exit status 1; wrong usage exits with 2.
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/rewrite/templates.h"
#include "i18n/say.h"
#include "platform/path.h"

int main(int argc, char** argv) {
  using namespace fm;
  if (argc == 3 && std::strcmp(argv[1], "count") == 0) {
    const Result<std::int64_t> count = engine::countProblemFonts(cleanPath(argv[2]));
    if (!count) {
      std::fprintf(stderr, "%s\n", i18n::say(count.error()).c_str());
      return 1;
    }
    std::printf("%lld\n", static_cast<long long>(count.value()));
    return 0;
  }
  if (argc == 4 && std::strcmp(argv[1], "patch") == 0) {
    const Result<std::int64_t> handled = engine::patchTemplate(cleanPath(argv[2]), cleanPath(argv[3]));
    if (!handled) {
      std::fprintf(stderr, "%s\n", i18n::say(handled.error()).c_str());
      return 1;
    }
    std::printf("%lld\n", static_cast<long long>(handled.value()));
    return 0;
  }
  std::fputs("usage: patch_tool count TEMPLATE | patch_tool patch TEMPLATE OUTPUT\n", stderr);
  return 2;
}
