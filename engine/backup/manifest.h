#pragma once
// The record stored as manifest.json in each backup folder, its exact text,
// and its lenient reading.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "fontmend/version.h"

namespace fm::engine {

struct TemplateHash {
  std::string Original;  // SHA-256 digest text of the template before the fix
  std::string Patched;   // SHA-256 digest text of the rewritten template
};

struct PatchManifest {
  std::string ToolVersion;      // kToolVersion when written by this system
  std::string Created;          // RFC 3339 local time with offset, whole seconds
  std::string CoreFingerprint;  // 64 lower-case hex digits
  // Keyed by template file name; std::map orders keys by their bytes, which
  // is the order the text lists them in.
  std::map<std::string, TemplateHash> Templates;
};

// The system's version (fontmend/version.h), such as "1.2.0".
inline constexpr std::string_view kToolVersion = kVersion;

// The manifest text: UTF-8, members in field order, two spaces of indent per
// level, "key": value, lines separated by "\n" with none after the final "}",
// and the string escapes of the format (", \, \b \f \n \r \t, other controls
// as \u00xx, <, > and & as \u003c \u003e \u0026, U+2028 and U+2029 escaped,
// each byte of invalid UTF-8 as \ufffd).
std::string encodeManifest(const PatchManifest& manifest);

// Decodes a manifest text leniently: keys matched without regard to letter
// case (an exact match preferred), unknown keys ignored, null as absent,
// surrounding JSON white space allowed. No value (unusable) unless the text
// is exactly one well-formed JSON object with values of the right types; a
// byte-order mark, trailing content, a second value, nesting deeper than any
// manifest has, or a text larger than kMaxManifestBytes is unusable too.
std::optional<PatchManifest> decodeManifest(std::string_view text);

inline constexpr std::size_t kMaxManifestBytes = 16u << 20;

// Whether a manifest key (or a journal's name) names a plain file: not
// empty, not "." or "..", and without "\", "/" or ":".
bool isPlainFileName(std::string_view name);

}  // namespace fm::engine
