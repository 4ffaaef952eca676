// Fuzz entry point for the manifest reader: any text must decode to a
// manifest or to "unusable", never a crash, a hang or unbounded memory; and a
// manifest that decodes must come back the same through its own text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "engine/backup/manifest.h"

namespace {

bool same(const fm::engine::PatchManifest& a, const fm::engine::PatchManifest& b) {
  if (a.ToolVersion != b.ToolVersion || a.Created != b.Created || a.CoreFingerprint != b.CoreFingerprint ||
      a.Templates.size() != b.Templates.size()) {
    return false;
  }
  for (const auto& [name, hash] : a.Templates) {
    const auto other = b.Templates.find(name);
    if (other == b.Templates.end() || other->second.Original != hash.Original ||
        other->second.Patched != hash.Patched) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fm::engine;
  const std::optional<PatchManifest> manifest =
      decodeManifest(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!manifest) return 0;
  const std::optional<PatchManifest> again = decodeManifest(encodeManifest(*manifest));
  if (!again || !same(*manifest, *again)) std::abort();
  return 0;
}
