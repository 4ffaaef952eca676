#pragma once
// What fontmend verify says of each reason the fix is not in place.

#include <string>
#include <string_view>

#include "engine/report/fix_check.h"

namespace fm::words {

// A finding in words of lang.
std::string findingText(const engine::FixFact& fact, std::string_view lang);

}  // namespace fm::words
