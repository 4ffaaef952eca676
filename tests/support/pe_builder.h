#pragma once
// Small PE images written byte by byte, for the tests of the program reader:
// an MS-DOS header, the PE signature, a COFF header, a PE32 or PE32+
// optional header with 16 data directories and one section ".rsrc" that
// holds a resource tree (RT_MANIFEST or another type) and, for a .NET
// program, a CLI header.

#include <cstdint>
#include <optional>
#include <string>

namespace fm::test {

struct PeLayout {
  std::uint16_t machine = 0x014c;  // i386
  bool pe32Plus = false;
  // The text of RT_MANIFEST resource 1; none: no manifest resource.
  std::optional<std::string> manifest;
  // The type and name of the one resource when there is no manifest (an
  // icon group by default); 0: no resource directory at all.
  std::uint32_t otherType = 14;
  std::uint32_t manifestId = 1;  // the manifest's resource name (1 for a program)
  // The CLI header's flags of a .NET program; none: a native program.
  std::optional<std::uint32_t> clrFlags;
  // The CLI header's runtime version: 2.5 from .NET 2.0 on, 2.0 for .NET 1.x.
  std::uint16_t clrMajor = 2, clrMinor = 5;
};

// The image's bytes.
std::string peImage(const PeLayout& layout);

// A manifest whose trustInfo asks for level (none: a manifest without
// requestedExecutionLevel).
std::string manifestText(const std::optional<std::string>& level);

}  // namespace fm::test
