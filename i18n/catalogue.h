#pragma once
// The message catalogue: every text the window and the engine show, in three
// languages, named by short ASCII keys. Constant data, complete before the
// first lookup and never changed; lookups take no lock.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "i18n/keys.h"
#include "i18n/say.h"
#include "platform/result.h"

namespace fm::i18n {

struct Entry {
  std::string_view key;
  std::string_view text;
};

struct LanguageTable {
  std::string_view lang;
  std::span<const Entry> entries;
};

// The built-in catalogue: "en", "zh-CN" and "zh-TW", each holding every key.
std::span<const LanguageTable> catalogue();

// The text of key in lang within a catalogue: the language's own text, else
// the English text, else the empty text. A language the catalogue lacks
// counts as one without entries.
std::string_view lookup(std::span<const LanguageTable> tables, std::string_view lang, std::string_view key);

// The text of key in currentLang (read once per call), by lookup over the
// built-in catalogue. Never fails.
std::string_view tr(Key key);

// The text of key in lang, by lookup over the built-in catalogue.
std::string_view tr(Key key, std::string_view lang);

// One value for a placeholder: a text ("%s"), an error's message ("%v") or an
// integer ("%d").
class FillArg {
 public:
  FillArg(std::string_view text) : value_(text) {}
  FillArg(const char* text) : value_(std::string_view(text)) {}
  FillArg(const std::string& text) : value_(std::string_view(text)) {}
  FillArg(const Message& message);
  FillArg(int number) : value_(std::int64_t{number}) {}
  FillArg(long number) : value_(std::int64_t{number}) {}
  FillArg(long long number) : value_(std::int64_t{number}) {}

  std::string render() const;

 private:
  std::variant<std::string_view, std::int64_t, std::string> value_;
};

// Fills the placeholders "%s", "%v" and "%d" of a catalogue text with args, in
// the order in which they stand, in one pass: a value is inserted as it is and
// never read for placeholders itself. Integers are written in decimal digits
// with a minus sign if negative and no grouping. A placeholder without a
// value stays as it is; a text without placeholders comes back unchanged.
std::string fill(std::string_view text, std::initializer_list<FillArg> args);

// The same with the values already made into text.
std::string fillValues(std::string_view text, std::span<const std::string> values);

}  // namespace fm::i18n
