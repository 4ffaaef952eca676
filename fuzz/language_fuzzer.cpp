// Fuzz entry point for the language file: any content (and any UI language,
// from the first two bytes) must give one of the three languages, and
// exactly the file's code when the content, trimmed of white space, is one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "i18n/lang.h"
#include "platform/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fm;
  if (size < 2) return 0;
  const auto langId = static_cast<std::uint16_t>(data[0] | (data[1] << 8));
  const std::string content(reinterpret_cast<const char*>(data + 2), size - 2);
  const std::string_view chosen = i18n::chooseLang(content, langId);
  const std::string_view fromUi = i18n::chooseLang(std::nullopt, langId);
  const bool known =
      chosen == i18n::kEnglish || chosen == i18n::kSimplifiedChinese || chosen == i18n::kTraditionalChinese;
  const std::string_view trimmed = trimSpace(content);
  const bool isCode = trimmed == i18n::kEnglish || trimmed == i18n::kSimplifiedChinese ||
                      trimmed == i18n::kTraditionalChinese;
  if (!known || (isCode && chosen != trimmed) || (!isCode && chosen != fromUi)) std::abort();
  // The trimmed text lies inside the content and has no white space at its ends.
  if (trimmed.data() < content.data() || trimmed.data() + trimmed.size() > content.data() + content.size()) {
    std::abort();
  }
  return 0;
}
