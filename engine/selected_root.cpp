/*
 * Holds one root path for the whole process behind a mutex; selectedRoot returns a copy, so later
 * changes don't affect its callers.
 */
#include "engine/selected_root.h"

#include <mutex>

namespace fm::engine {

namespace {

std::mutex& rootMutex() {
  static std::mutex mutex;
  return mutex;
}

std::string& rootValue() {
  static std::string value;
  return value;
}

}  // namespace

std::string selectedRoot() {
  std::lock_guard lock(rootMutex());
  return rootValue();
}

void setSelectedRoot(std::string_view root) {
  std::lock_guard lock(rootMutex());
  rootValue().assign(root);
}

}  // namespace fm::engine
