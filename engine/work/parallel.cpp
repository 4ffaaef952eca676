#include "engine/work/parallel.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace fm::engine {

namespace {

std::atomic<unsigned> chosenThreads{0};

// Starts up to n threads running body: as many as the system gives (a
// 32-bit process short of address space for their stacks may give fewer).
template <class Body>
std::vector<std::thread> startThreads(std::size_t n, const Body& body) {
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < n; ++t) {
    try {
      threads.emplace_back(body);
    } catch (const std::system_error&) {
      break;
    }
  }
  return threads;
}

// Every item prepared and finished on the calling thread, one after another.
void oneByOne(std::size_t count, const OrderedWork& work) {
  for (std::size_t i = 0; i < count; ++i) {
    if (work.announce) work.announce(i);
    work.prepare(i);
    if (work.finish(i, i + 1) != i + 1) return;
  }
}

}  // namespace

void setThreadCount(unsigned n) { chosenThreads = n; }

unsigned threadCount() {
  if (const unsigned n = chosenThreads; n > 0) return n;
  const unsigned processors = std::thread::hardware_concurrency();
  return std::clamp(processors, 1u, kMaxDefaultThreads);
}

MemoryBudget::Grant::~Grant() {
  if (budget_ != nullptr) budget_->give(bytes_);
}

MemoryBudget::Grant MemoryBudget::take(std::uint64_t bytes) {
  std::unique_lock<std::mutex> held(guard_);
  freed_.wait(held, [&] { return held_ == 0 || bytes <= limit_ - std::min(limit_, held_); });
  held_ += bytes;
  return Grant(this, bytes);
}

std::uint64_t MemoryBudget::held() const {
  const std::lock_guard<std::mutex> held(guard_);
  return held_;
}

void MemoryBudget::give(std::uint64_t bytes) {
  {
    const std::lock_guard<std::mutex> held(guard_);
    held_ -= bytes;
  }
  freed_.notify_all();
}

void forEachIndex(std::size_t count, const std::function<void(std::size_t)>& work) {
  const std::size_t threads = std::min<std::size_t>(threadCount(), count);
  if (threads <= 1) {
    for (std::size_t i = 0; i < count; ++i) work(i);
    return;
  }
  std::atomic<std::size_t> next{0};
  const auto drain = [&] {
    for (std::size_t i = next++; i < count; i = next++) work(i);
  };
  std::vector<std::thread> workers = startThreads(threads - 1, drain);
  drain();
  for (std::thread& worker : workers) worker.join();
}

void runInOrder(std::size_t count, const OrderedWork& work) {
  const std::size_t threads = std::min<std::size_t>(threadCount(), count);
  if (threads <= 1) return oneByOne(count, work);

  // The workers prepare items in order, never more than ahead items past
  // the first one not finished; the calling thread finishes every run of
  // prepared items as soon as its first one is ready.
  const std::size_t ahead = 2 * threads;
  std::mutex guard;
  std::condition_variable changed;
  // Per item: 0 not prepared yet, 1 ready, 2 failed.
  std::vector<char> prepared(count, 0);
  std::size_t nextToPrepare = 0, firstUnfinished = 0;
  bool stop = false;
  const auto prepareItems = [&] {
    std::unique_lock<std::mutex> held(guard);
    for (;;) {
      changed.wait(held,
                   [&] { return stop || nextToPrepare >= count || nextToPrepare < firstUnfinished + ahead; });
      if (stop || nextToPrepare >= count) return;
      const std::size_t i = nextToPrepare++;
      held.unlock();
      const bool ready = work.prepare(i);
      held.lock();
      prepared[i] = ready ? 1 : 2;
      changed.notify_all();
    }
  };
  std::vector<std::thread> workers = startThreads(threads, prepareItems);
  if (workers.empty()) return oneByOne(count, work);

  std::size_t failed = count;
  while (firstUnfinished < count) {
    const std::size_t first = firstUnfinished;
    if (work.announce) work.announce(first);
    // The run of prepared items from first, up to and with a failed one.
    std::size_t end = first;
    {
      std::unique_lock<std::mutex> held(guard);
      changed.wait(held, [&] { return prepared[first] != 0; });
      while (end < count && prepared[end] != 0 && (end == first || prepared[end - 1] == 1)) ++end;
    }
    if (work.announce) {
      for (std::size_t i = first + 1; i < end; ++i) work.announce(i);
    }
    const std::size_t reached = work.finish(first, end);
    const std::lock_guard<std::mutex> held(guard);
    if (reached != end) {
      failed = reached;
      stop = true;
      changed.notify_all();
      break;
    }
    firstUnfinished = end;
    changed.notify_all();
  }
  for (std::thread& worker : workers) worker.join();
  // The workers have stopped: what they prepared after the failed item is
  // read here without the lock.
  for (std::size_t i = failed + 1; i < count; ++i) {
    if (prepared[i] != 0) work.discard(i);
  }
}

}  // namespace fm::engine
