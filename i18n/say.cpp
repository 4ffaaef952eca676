/*
 * Turns a message into text by recursion over its parts. The public functions pair a language with
 * a flag in a Voice and hand both to said, which puts the subject and the following messages
 * around what sayOne makes of the message itself. sayOne either builds the text directly or fills
 * a catalogue template, whose arguments go through argText and may lead back to said. The voice is
 * passed down by value, so nested messages normally take their parent's.
 */
#include "i18n/say.h"

#include "i18n/catalogue.h"
#include "i18n/lang.h"
#include "platform/syserror.h"

namespace fm::i18n {
namespace {

// The catalogue key that says kind; none for the kinds said otherwise.
std::optional<Key> keyOf(Kind kind) {
  switch (kind) {
    case Kind::kNone:
    case Kind::kSystem:
    case Kind::kText:
    case Kind::kDetail:
      return std::nullopt;
    case Kind::kZipFormat:
      return Key::zip_format;
    case Kind::kZipCommentLength:
      return Key::zip_commentLength;
    case Kind::kZipAlgorithm:
      return Key::zip_algorithm;
    case Kind::kZipChecksum:
      return Key::zip_checksum;
    case Kind::kZipUnexpectedEof:
      return Key::zip_eof;
    case Kind::kZipExtraTooLong:
      return Key::zip_extraTooLong;
    case Kind::kZipEntryTooLarge:
      return Key::zip_tooLarge;
    case Kind::kFlateCorrupt:
      return Key::zip_flate;
// Kinds named like their catalogue key get one case each from the list, so a kind added there
// needs a key of the same name to compile.
#define FM_KIND_KEY(kind, code) \
  case Kind::kind:              \
    return Key::kind;
      FM_KEYED_KINDS(FM_KIND_KEY)
#undef FM_KIND_KEY
  }
  return std::nullopt;
}

// How a message is said: in lang, and whether the archive errors inside
// fixFail and readFail keep their own words.
struct Voice {
  std::string_view lang;
  bool archiveOwnWords = false;
};

// Declared ahead because argText calls it, and it reaches argText again through sayOne.
std::string said(const Message& message, Voice voice);

std::string argText(const Arg& arg, Voice voice) {
  if (const std::string* text = arg.text()) return *text;
  if (const std::int64_t* number = arg.number()) return std::to_string(*number);
  if (const Message* message = arg.inner()) return said(*message, voice);
  return {};
}

// text with its placeholders filled by args in order (fill's rule), each
// said in voice.
std::string filled(std::string_view text, const std::vector<Arg>& args, Voice voice) {
  std::vector<std::string> values;
  values.reserve(args.size());
  for (const Arg& arg : args) values.push_back(argText(arg, voice));
  return fillValues(text, values);
}

std::string sayOne(const Message& message, Voice voice) {
  switch (message.kind()) {
    case Kind::kNone:
      return {};
    case Kind::kSystem: {
      std::string text(opWord(message.op()));
      for (const std::string& path : message.paths()) text.append(" ").append(path);
      return text.append(": ").append(systemMessage(message.code()));
    }
    case Kind::kText:
    case Kind::kDetail:
      // Only the first argument counts; without one the text is empty.
      return message.args().empty() ? std::string() : argText(message.args()[0], voice);
    case Kind::fixFail:
    case Kind::readFail:
      if (voice.archiveOwnWords) {
        // The archive errors inside, in their own words; the rest in lang.
        std::vector<Arg> args = message.args();
        // Changed in a copy: an archive error becomes a plain text argument, which argText then
        // passes on unchanged.
        for (Arg& arg : args) {
          if (const Message* inner = arg.inner(); inner != nullptr && isArchiveError(inner->kind()))
            arg = Arg(said(*inner, {"en", false}));
        }
        // The key is dereferenced unchecked, so fixFail and readFail have to stay in the keyed
        // list.
        return filled(tr(*keyOf(message.kind()), voice.lang), args, voice);
      }
      break;
    default:
      break;
  }
  const std::optional<Key> key = keyOf(message.kind());
  return key ? filled(tr(*key, voice.lang), message.args(), voice) : std::string();
}

std::string said(const Message& message, Voice voice) {
  // toldAs replaces only the message's own wording; about and following still come from the outer
  // message.
  std::string text = message.toldAs() ? said(*message.toldAs(), voice) : sayOne(message, voice);
  if (!message.about().empty()) text = message.about() + ": " + text;
  // gaps is indexed alongside following, so it needs at least as many entries.
  for (std::size_t i = 0; i < message.following().size(); ++i)
    text.append(message.gaps()[i]).append(said(message.following()[i], voice));
  return text;
}

}  // namespace

std::string say(const Message& message, std::string_view lang) { return said(message, {lang, false}); }

std::string say(const Message& message) { return say(message, currentLang()); }

std::string sayInWindow(const Message& message, std::string_view lang) { return said(message, {lang, true}); }

}  // namespace fm::i18n
