#pragma once
// Text buffers kept from archive to archive: a run over hundreds of
// templates then takes its memory once, at the size of the largest entry,
// instead of taking and touching fresh pages for each. Each reading of an
// archive (the rewrite's, the scan's, the proof's) borrows one, so there is
// one for each reading at work, and gives it back when done: a thread that
// goes from its rewrite to its proof uses the same memory for both. Only
// memory is shared: whoever borrows a text finds it empty.

#include <cstddef>
#include <string>

namespace fm::engine {

// Texts up to this capacity are kept between archives; larger ones are
// freed when given back, as the memory budget counts them only while held:
// most entries fit, and a run on many threads does not keep one large text
// for each after every thread has met a large entry.
inline constexpr std::size_t kKeptTextBytes = 1u << 20;

class LentText {
 public:
  LentText();   // an empty text, with the memory of one given back before
  ~LentText();  // gives it back (or frees a text above kKeptTextBytes)
  LentText(const LentText&) = delete;
  LentText& operator=(const LentText&) = delete;

  std::string& text() { return text_; }

 private:
  std::string text_;
};

}  // namespace fm::engine
