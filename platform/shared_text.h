#pragma once
// A text shared between threads: every read sees one whole value.

#include <mutex>
#include <string>
#include <string_view>

namespace fm {

class SharedText {
 public:
  std::string get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(std::string_view value) {
    std::lock_guard lock(mutex_);
    value_.assign(value);
  }

 private:
  mutable std::mutex mutex_;
  std::string value_;
};

}  // namespace fm
