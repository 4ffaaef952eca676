#pragma once
// What this PC offers printing for the two font families the system is
// about: Calibri, which the report templates name, and Arial, which the
// rewrite puts in its place.

#include <optional>
#include <string>

namespace fm {

struct FontPresence {
  // Whether the family can be used for drawing and printing here; no value
  // where the system cannot tell (the Linux build).
  std::optional<bool> calibri;
  std::optional<bool> arial;
  // The family that the system's font substitutes map "Calibri" to; no value
  // when there is no such mapping or the system cannot tell.
  std::optional<std::string> calibriSubstitute;
};

// Windows: asks GDI, which printing uses, for the families "Calibri" and
// "Arial" (EnumFontFamiliesExW on the screen's device context, any
// character set), so fonts installed for all users and those installed for
// the current user only both count; the substitute is the "Calibri" value of
// HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion\FontSubstitutes. A
// query that fails (no device context) leaves its field without a value.
// Linux: every field without a value. Never fails.
FontPresence fontPresence();

}  // namespace fm
