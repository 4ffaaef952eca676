#include "engine/backup/manifest.h"

#include <nlohmann/json.hpp>

#include "platform/utf.h"

namespace fm::engine {

namespace {

// ---- Writing ----

void appendQuoted(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (std::size_t pos = 0; pos < text.size();) {
    const Utf8Char c = decodeUtf8(text, pos);
    if (!c.valid) {
      out += "\\ufffd";
      pos += 1;
      continue;
    }
    const std::string_view bytes = text.substr(pos, c.len);
    pos += c.len;
    switch (c.cp) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '<':
        out += "\\u003c";
        break;
      case '>':
        out += "\\u003e";
        break;
      case '&':
        out += "\\u0026";
        break;
      case 0x2028:
        out += "\\u2028";
        break;
      case 0x2029:
        out += "\\u2029";
        break;
      default:
        if (c.cp < 0x20) {
          out += "\\u00";
          out += kHex[c.cp >> 4];
          out += kHex[c.cp & 0xF];
        } else {
          out += bytes;
        }
    }
  }
  out += '"';
}

void appendMember(std::string& out, int indent, std::string_view key) {
  out.append(static_cast<std::size_t>(indent), ' ');
  appendQuoted(out, key);
  out += ": ";
}

void appendTextMember(std::string& out, int indent, std::string_view key, std::string_view value,
                      std::string_view end) {
  appendMember(out, indent, key);
  appendQuoted(out, value);
  out += end;
}

// ---- Reading ----

using Json = nlohmann::json;

// Deeper than any manifest (4 levels); refused before parsing so that no
// nesting can exhaust anything.
constexpr int kMaxDepth = 16;

bool nestingWithin(std::string_view text, int maxDepth) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      if (++depth > maxDepth) return false;
    } else if ((c == '}' || c == ']') && depth > 0) {
      --depth;
    }
  }
  return true;
}

char foldCase(char32_t cp) {
  // The letters of the keys, folded as Unicode folds them: ASCII, plus the
  // long s (U+017F) and the Kelvin sign (U+212A), which fold to s and k.
  if (cp >= 'A' && cp <= 'Z') return static_cast<char>(cp - 'A' + 'a');
  if (cp == 0x017F) return 's';
  if (cp == 0x212A) return 'k';
  if (cp < 0x80) return static_cast<char>(cp);
  return '\0';
}

bool equalFold(std::string_view key, std::string_view name) {
  std::size_t pos = 0;
  for (const char want : name) {
    if (pos >= key.size()) return false;
    const Utf8Char c = decodeUtf8(key, pos);
    if (!c.valid || foldCase(c.cp) != want) return false;
    pos += c.len;
  }
  return pos == key.size();
}

// The member of object for a lower-case key name: the exact key if present,
// else one that equals it without regard to letter case; null counts as absent.
const Json* member(const Json& object, std::string_view name) {
  const Json* found = nullptr;
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (it.key() == name) {
      found = &it.value();
      break;
    }
    if (found == nullptr && equalFold(it.key(), name)) found = &it.value();
  }
  return found != nullptr && found->is_null() ? nullptr : found;
}

// A text field: absent or null leaves it empty; another type is unusable.
bool readText(const Json& object, std::string_view name, std::string& field) {
  const Json* value = member(object, name);
  if (value == nullptr) return true;
  if (!value->is_string()) return false;
  field = value->get<std::string>();
  return true;
}

bool readTemplates(const Json& object, std::map<std::string, TemplateHash>& templates) {
  const Json* value = member(object, "templates");
  if (value == nullptr) return true;
  if (!value->is_object()) return false;
  for (auto it = value->begin(); it != value->end(); ++it) {
    TemplateHash hash;
    if (!it.value().is_null()) {
      if (!it.value().is_object()) return false;
      if (!readText(it.value(), "original", hash.Original) ||
          !readText(it.value(), "patched", hash.Patched)) {
        return false;
      }
    }
    templates[it.key()] = std::move(hash);
  }
  return true;
}

}  // namespace

std::string encodeManifest(const PatchManifest& manifest) {
  std::string out = "{\n";
  appendTextMember(out, 2, "tool_version", manifest.ToolVersion, ",\n");
  appendTextMember(out, 2, "created", manifest.Created, ",\n");
  appendTextMember(out, 2, "core_fingerprint", manifest.CoreFingerprint, ",\n");
  appendMember(out, 2, "templates");
  if (manifest.Templates.empty()) {
    out += "{}";
  } else {
    out += "{\n";
    std::size_t left = manifest.Templates.size();
    for (const auto& [name, hash] : manifest.Templates) {
      appendMember(out, 4, name);
      out += "{\n";
      appendTextMember(out, 6, "original", hash.Original, ",\n");
      appendTextMember(out, 6, "patched", hash.Patched, "\n");
      out += --left > 0 ? "    },\n" : "    }\n";
    }
    out += "  }";
  }
  out += "\n}";
  return out;
}

std::optional<PatchManifest> decodeManifest(std::string_view text) {
  // The JSON parser would skip a byte-order mark; the format does not allow one.
  if (text.size() > kMaxManifestBytes || text.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;
  if (!nestingWithin(text, kMaxDepth)) return std::nullopt;
  try {
    const Json root =
        Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false, /*ignore_comments=*/false);
    if (!root.is_object()) return std::nullopt;  // also a syntax error (discarded value)
    PatchManifest manifest;
    if (!readText(root, "tool_version", manifest.ToolVersion) ||
        !readText(root, "created", manifest.Created) ||
        !readText(root, "core_fingerprint", manifest.CoreFingerprint) ||
        !readTemplates(root, manifest.Templates)) {
      return std::nullopt;
    }
    return manifest;
  } catch (...) {
    // The parser reports through its return value; this only keeps an
    // unforeseen throw (out of memory) inside: the manifest is unusable.
    return std::nullopt;
  }
}

bool isPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("\\/:") == std::string_view::npos;
}

}  // namespace fm::engine
