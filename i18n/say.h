#pragma once
// The one place where what the system says becomes text: a Message or an
// Error, its kind and arguments, in the words of a language of the
// catalogue. The window and the command line call it; the engine never does.

#include <string>
#include <string_view>

#include "platform/result.h"

namespace fm::i18n {

// message in the words of lang: its kind's catalogue text filled with its
// arguments (texts as they are, integers in decimal, messages said in lang
// too), then what follows it, each after its gap. A failed system call is
// said as its operation word, its path or paths and the system's message
// ("open PATH: ...", "rename FROM TO: ..."); the archive readers' format
// errors in lang's words for them.
std::string say(const Message& message, std::string_view lang);

// The same in currentLang.
std::string say(const Message& message);

// How the window says a failure: as say does, except that the archive
// readers' format errors inside the texts of a failed rewrite or read of a
// template (fixFail, readFail) keep the archive code's own English words,
// as those texts give them.
std::string sayInWindow(const Message& message, std::string_view lang);

}  // namespace fm::i18n
