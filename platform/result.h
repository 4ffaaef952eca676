#pragma once
// Errors are values. Every fallible step returns a Result; the caller stops at
// the first error and hands it up unchanged, or builds a new one from a
// catalogue text. Nothing here throws.

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace fm {

// What failed, as the text the user will see, the system error code it came
// from (errno on Linux, the Win32 error code on Windows; 0 when the error did
// not come from the system), and the key of the catalogue message its text
// was built from (empty when it was not built from one, as for the system's
// and the archive code's own errors).
class Error {
 public:
  Error() = default;
  explicit Error(std::string message, long code = 0) : message_(std::move(message)), code_(code) {}

  // An error whose text is the catalogue message named key, filled in.
  static Error withKey(std::string key, std::string message) {
    Error error(std::move(message));
    error.key_ = std::move(key);
    return error;
  }

  // The same error, its code and key kept, with another text (the text
  // completed by what the operation did after the failure).
  Error withMessage(std::string message) const {
    Error error = *this;
    error.message_ = std::move(message);
    return error;
  }

  const std::string& message() const { return message_; }
  long code() const { return code_; }
  const std::string& key() const { return key_; }

 private:
  std::string message_;
  long code_ = 0;
  std::string key_;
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
