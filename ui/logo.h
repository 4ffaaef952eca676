#pragma once
// The logo picture, carried in the program's data as the file "logo.bmp".

#include <string_view>

namespace fm::ui {

std::string_view logoBmp();

}  // namespace fm::ui
