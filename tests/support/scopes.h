#pragma once
// Scopes that set a piece of process-wide state for one test and put the old
// value back at its end.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/work/parallel.h"
#include "i18n/lang.h"
#include "platform/env.h"
#include "platform/fault.h"

namespace fm::test {

class LangScope {
 public:
  explicit LangScope(std::string_view lang) : saved_(i18n::currentLang()) { i18n::setCurrentLang(lang); }
  ~LangScope() { i18n::setCurrentLang(saved_); }
  LangScope(const LangScope&) = delete;
  LangScope& operator=(const LangScope&) = delete;

 private:
  std::string saved_;
};

// Sets (or with no value, removes) an environment variable.
class EnvScope {
 public:
  EnvScope(std::string name, std::optional<std::string> value)
      : name_(std::move(name)), saved_(getEnv(name_)) {
    setEnv(name_, value);
  }
  ~EnvScope() { setEnv(name_, saved_); }
  EnvScope(const EnvScope&) = delete;
  EnvScope& operator=(const EnvScope&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

// Sets the number of threads the engine's operations work with; a test
// that acts between two templates of a run (through its progress) or counts
// its file operations sets one, for the order of work of one thread.
class ThreadScope {
 public:
  explicit ThreadScope(unsigned n) { engine::setThreadCount(n); }
  ~ThreadScope() { engine::setThreadCount(0); }
  ThreadScope(const ThreadScope&) = delete;
  ThreadScope& operator=(const ThreadScope&) = delete;
};

// Lets Apply Fix's wait for a new second (a backup folder of this second
// exists) pass at once, the clock moved on by the time waited, for a test of
// many runs on one installation; at its end the clock is the real one again.
// In a build without the fault hooks the waits are real.
class QuickClockScope {
 public:
  QuickClockScope() { quick(true); }
  ~QuickClockScope() { quick(false); }
  QuickClockScope(const QuickClockScope&) = delete;
  QuickClockScope& operator=(const QuickClockScope&) = delete;

 private:
  static void quick([[maybe_unused]] bool on) {
#ifdef FONTMEND_FAULT_INJECTION
    fault::quickClock(on);
#endif
  }
};

}  // namespace fm::test
