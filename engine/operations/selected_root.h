#pragma once
// selectedRoot: the process-wide path of the chosen PC LIS main folder,
// written by the front end and read once by each operation at its start.
// Every read sees one whole value.

#include <string>
#include <string_view>

namespace fm::engine {

std::string selectedRoot();
void setSelectedRoot(std::string_view root);

}  // namespace fm::engine
