#pragma once
// Worker threads inside one engine operation. An operation spreads the
// per-template work over a few threads and keeps everything that others can
// see (the order of the journal's lines and of the renames, the progress,
// the outcome) on its own thread, in template order, so that what it writes
// is the same for any number of threads. With one thread the work runs on
// the calling thread alone, in the order of the templates. The threads live
// only as long as the call that started them.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/entry_cap.h"

namespace fm::engine {

// The most threads an operation starts by default: beyond this, the disk is
// what the work waits for.
inline constexpr unsigned kMaxDefaultThreads = 8;

// The number of threads the operations work with from now on: n, or with 0
// the default: the number of logical processors, at most kMaxDefaultThreads,
// at least 1. Set before an operation starts (the command line's --threads).
void setThreadCount(unsigned n);
unsigned threadCount();

// Memory that the threads of one operation share for the entries they hold
// in memory. A thread takes what an archive's entries need before it reads
// them and gives it back after; while what the others hold leaves no room,
// it waits. A need larger than the whole budget waits until nothing else is
// held and then runs alone, so an archive that one thread can rewrite is
// rewritten with any number of threads.
class MemoryBudget {
 public:
  // The default: the size of the largest entry the archive reader takes
  // (kMaxEntrySize), so that two threads never hold more than one such
  // entry would.
  static constexpr std::uint64_t kDefaultLimit = kMaxEntrySize;

  explicit MemoryBudget(std::uint64_t limit = kDefaultLimit) : limit_(limit) {}
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  // What one thread holds, given back when it goes.
  class Grant {
   public:
    Grant() = default;
    Grant(Grant&& other) noexcept : budget_(other.budget_), bytes_(other.bytes_) { other.budget_ = nullptr; }
    Grant& operator=(Grant&&) = delete;
    ~Grant();

   private:
    friend class MemoryBudget;
    Grant(MemoryBudget* budget, std::uint64_t bytes) : budget_(budget), bytes_(bytes) {}
    MemoryBudget* budget_ = nullptr;
    std::uint64_t bytes_ = 0;
  };

  // Waits until bytes fit beside what is held, or nothing is held.
  Grant take(std::uint64_t bytes);

  std::uint64_t held() const;

 private:
  void give(std::uint64_t bytes);

  const std::uint64_t limit_;
  mutable std::mutex guard_;
  std::condition_variable freed_;
  std::uint64_t held_ = 0;
};

// Calls work(i) once for every i in [0, count), on threadCount() threads
// (the calling one among them), in any order; returns when all are done.
// work must not throw. Results go into slots of the caller indexed by i.
void forEachIndex(std::size_t count, const std::function<void(std::size_t)>& work);

// Items prepared ahead on worker threads and finished on the calling thread
// in order.
struct OrderedWork {
  // Runs on a worker thread (with one thread: on the calling thread, right
  // before the item is finished). Gives whether the item is ready; a failed
  // one is kept in the caller's slot for item i and met by finish. Must not
  // throw.
  std::function<bool(std::size_t i)> prepare;
  // Runs on the calling thread, in order, once for every item before it is
  // finished: when it is waited for (with one thread: before it is
  // prepared), or as part of the run of items handed to finish. Items after
  // one whose preparation failed are never told; when finish fails, the
  // items after the failed one in the same run were told. None by default.
  std::function<void(std::size_t i)> announce;
  // Runs on the calling thread with the items [first, end): every one of
  // them prepared, each earlier one finished, and only the last one possibly
  // failed. Gives end when all went through; otherwise the item that failed,
  // which it has dealt with itself.
  std::function<std::size_t(std::size_t first, std::size_t end)> finish;
  // Runs on the calling thread, after the workers have stopped, for every
  // item prepared after the one that failed: undoes what prepare did.
  std::function<void(std::size_t i)> discard;
};

// Runs the items [0, count): at most a few of them prepared ahead of the
// first one not finished yet. Stops at the first item that fails. With one
// thread each item is prepared and finished before the next is prepared.
void runInOrder(std::size_t count, const OrderedWork& work);

}  // namespace fm::engine
