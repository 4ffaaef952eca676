/*
 * Turns one finding of the fix check into text: findingMessage picks the message kind with its
 * arguments, and findingText has it said in the requested language.
 */
#include "words/finding_text.h"

#include "i18n/say.h"
#include "platform/env.h"

namespace fm::words {

namespace {

Message findingMessage(const engine::FixFact& fact) {
  using engine::FixFinding;
  // Each kind gets its own argument list, so a change to a message's placeholders has to be
  // matched here. Without a default branch, a compiler can warn when a new finding has no case; a
  // value outside the list falls through to the empty message.
  switch (fact.finding) {
    case FixFinding::kNotLisFolder:
      return Message(Kind::verify_notLis, {fact.why});
    case FixFinding::kNoTemplate:
      return Message(Kind::verify_noTemplate);
    case FixFinding::kTemplateUnreadable:
      return Message(Kind::verify_unreadable, {fact.name, fact.why});
    case FixFinding::kReferencesToReplace:
      return Message(Kind::verify_references, {fact.name, fact.count});
    case FixFinding::kUtf16References:
      return Message(Kind::verify_utf16, {fact.name, fact.count, fact.entries});
    case FixFinding::kNotProven:
      return Message(Kind::verify_notProven, {fact.name, fact.why});
    case FixFinding::kUnfinishedRun:
      return Message(Kind::verify_unfinished, {nativePathText(fact.name)});
    case FixFinding::kCoreUnreadable:
      return Message(Kind::verify_core, {fact.why});
    case FixFinding::kOperationRunning:
      return Message(Kind::verify_running);
  }
  return {};
}

}  // namespace

std::string findingText(const engine::FixFact& fact, std::string_view lang) {
  return i18n::say(findingMessage(fact), lang);
}

}  // namespace fm::words
