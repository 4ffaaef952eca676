#include "engine/work/lent_text.h"

#include <mutex>
#include <utility>
#include <vector>

namespace fm::engine {

namespace {

// Not thread_local: MinGW-w64 destroys thread_local objects at a thread's
// end after it has freed their storage, so a text's destructor then freed a
// pointer read from freed memory.
class KeptTexts {
 public:
  std::string take() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (kept_.empty()) return {};
    std::string text = std::move(kept_.back());
    kept_.pop_back();
    return text;
  }
  void give(std::string text) {
    const std::lock_guard<std::mutex> lock(mutex_);
    kept_.push_back(std::move(text));
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> kept_;
};

KeptTexts& keptTexts() {
  static KeptTexts texts;
  return texts;
}

}  // namespace

LentText::LentText() : text_(keptTexts().take()) { text_.clear(); }

LentText::~LentText() {
  if (text_.capacity() > kKeptTextBytes) return;  // freed with text_
  keptTexts().give(std::move(text_));
}

}  // namespace fm::engine
