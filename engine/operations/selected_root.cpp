/*
 * Getter and setter both forward to the one SharedText behind rootValue.
 */
#include "engine/operations/selected_root.h"

#include "platform/shared_text.h"

namespace fm::engine {

namespace {

SharedText& rootValue() {
  // Built on the first call, so static initialisers elsewhere can already use it.
  static SharedText value;
  return value;
}

}  // namespace

std::string selectedRoot() { return rootValue().get(); }

void setSelectedRoot(std::string_view root) { rootValue().set(root); }

}  // namespace fm::engine
