#pragma once
// Failures and outcomes are values. Every fallible step returns a Result; the
// caller stops at the first error and hands it up unchanged, or builds a new
// one of its own kind around it. What a value says is made into text in the
// user's language only by the front ends (i18n::say). Nothing here throws.

#include <cassert>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/kinds.h"

namespace fm {

class Message;

// One value a message is said with: a text (a name or a path, already in
// its native form), an integer, or another message said in the same language
// (the system's error inside "Fix failed at …", a field's word).
class Arg {
 public:
  Arg(std::string_view text) : value_(std::string(text)) {}
  Arg(const char* text) : value_(std::string(text)) {}
  Arg(std::string text) : value_(std::move(text)) {}
  Arg(int number) : value_(std::int64_t{number}) {}
  Arg(long number) : value_(std::int64_t{number}) {}
  Arg(long long number) : value_(std::int64_t{number}) {}
  Arg(unsigned number) : value_(std::int64_t{number}) {}
  Arg(unsigned long number) : value_(static_cast<std::int64_t>(number)) {}
  Arg(unsigned long long number) : value_(static_cast<std::int64_t>(number)) {}
  Arg(const Message& message);
  Arg(Kind kind);

  const std::string* text() const { return std::get_if<std::string>(&value_); }
  const std::int64_t* number() const { return std::get_if<std::int64_t>(&value_); }
  const Message* inner() const {
    const auto* held = std::get_if<std::shared_ptr<const Message>>(&value_);
    return held ? held->get() : nullptr;
  }

 private:
  std::variant<std::string, std::int64_t, std::shared_ptr<const Message>> value_;
};

// What is said: a kind and its arguments, and what is said after it (each
// after its gap, a blank line unless told otherwise). A failed system call also carries the operation
// (Op: open, rename, ...), its path or paths and the system's code.
class Message {
 public:
  Message() = default;
  explicit Message(Kind kind, std::initializer_list<Arg> args = {}) : kind_(kind), args_(args) {}
  Message(Kind kind, std::vector<Arg> args) : kind_(kind), args_(std::move(args)) {}

  Kind kind() const { return kind_; }
  const std::vector<Arg>& args() const { return args_; }
  const std::vector<Message>& following() const { return following_; }
  // The text that stands before following()[i].
  const std::vector<std::string>& gaps() const { return gaps_; }

  // The system's code (errno on Linux, the Win32 error code on Windows) the
  // failure came from; 0 when it did not come from the system.
  long code() const { return code_; }
  Op op() const { return op_; }
  const std::vector<std::string>& paths() const { return paths_; }

  // This message with next said after it, after gap.
  Message then(Message next, std::string_view gap = "\r\n\r\n") const& {
    Message joined = *this;
    joined.add(std::move(next), gap);
    return joined;
  }
  Message then(Message next, std::string_view gap = "\r\n\r\n") && {
    add(std::move(next), gap);
    return std::move(*this);
  }

  bool empty() const { return kind_ == Kind::kNone && following_.empty(); }

  // The path or name this message is said about, before it ("PATH: ..."):
  // for a message that does not name it itself. Empty when none.
  const std::string& about() const { return about_; }

  // Whether the message names text: one of its paths, or a text argument of
  // it or of a message inside it.
  bool mentions(std::string_view text) const {
    if (about_ == text) return true;
    for (const std::string& path : paths_)
      if (path == text) return true;
    for (const Arg& arg : args_) {
      if (const std::string* said = arg.text(); said != nullptr && *said == text) return true;
      if (const Message* inner = arg.inner(); inner != nullptr && inner->mentions(text)) return true;
    }
    return false;
  }

  // What is said in place of this message's own kind and arguments (its kind
  // and code stay those of the failure); null when it is said as itself.
  const Message* toldAs() const { return told_.get(); }

 protected:
  Kind kind_ = Kind::kNone;
  std::vector<Arg> args_;
  void add(Message next, std::string_view gap) {
    following_.push_back(std::move(next));
    gaps_.emplace_back(gap);
  }

  std::vector<Message> following_;
  std::vector<std::string> gaps_;
  long code_ = 0;
  Op op_ = Op::kNone;
  std::vector<std::string> paths_;
  std::string about_;
  std::shared_ptr<const Message> told_;
};

inline Arg::Arg(const Message& message) : value_(std::make_shared<const Message>(message)) {}
inline Arg::Arg(Kind kind) : value_(std::make_shared<const Message>(kind)) {}

// A failure: a Message that a Result carries in place of its value.
class Error : public Message {
 public:
  Error() = default;
  explicit Error(Kind kind, std::initializer_list<Arg> args = {}) : Message(kind, args) {}
  Error(Kind kind, std::vector<Arg> args) : Message(kind, std::move(args)) {}
  explicit Error(Message message) : Message(std::move(message)) {}

  // A failed system call: op on paths (the native texts of one path, or of
  // from and to for a rename), with the system's code.
  static Error system(Op op, std::vector<std::string> paths, long code) {
    Error error(Kind::kSystem);
    error.op_ = op;
    error.paths_ = std::move(paths);
    error.code_ = code;
    return error;
  }

  // A failure of a front end's own, said as text (never made in the engine).
  static Error text(std::string said) { return Error(Kind::kText, {Arg(std::move(said))}); }

  // A library's own fixed diagnostic (zlib, libdeflate, the recovery data's
  // reader, a digest provider), said as it is in every language.
  static Error detail(std::string said) { return Error(Kind::kDetail, {Arg(std::move(said))}); }

  // The same failure, said about path ("PATH: ..."), where it does not name
  // path itself.
  Error about(std::string path) const {
    if (mentions(path)) return *this;
    Error named = *this;
    named.about_ = std::move(path);
    return named;
  }

  // The same failure, its kind and code kept, told in other words (the
  // words may hold the failure itself).
  Error toldAs(Message words) const {
    Error told = *this;
    told.told_ = std::make_shared<const Message>(std::move(words));
    return told;
  }

  // The same failure, its kind and code kept, with next said after it.
  Error then(Message next, std::string_view gap = "\r\n\r\n") const {
    Error joined = *this;
    joined.add(std::move(next), gap);
    return joined;
  }
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(v_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(v_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(v_));
  }
  const Error& error() const {
    assert(!ok());
    return std::get<1>(v_);
  }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const {
    assert(failed_);
    return error_;
  }

 private:
  Error error_;
  bool failed_ = false;
};

using Status = Result<void>;

}  // namespace fm
