#include "platform/env.h"

namespace fm {

std::uint16_t langIdFromLocaleName(std::string_view locale) {
  // "zh_TW.UTF-8", "zh_TW@variant" and "zh_TW" name the same language.
  const std::size_t end = locale.find_first_of(".@");
  const std::string_view name = locale.substr(0, end);
  if (name == "zh_CN") return 0x0804;
  if (name == "zh_SG") return 0x1004;
  if (name == "zh_TW") return 0x0404;
  if (name == "zh_HK") return 0x0C04;
  if (name == "zh_MO") return 0x1404;
  return 0x0409;
}

}  // namespace fm
