// A lock-free gate between short uses on any thread and a main thread that must change what they
// use.
#pragma once

#include <atomic>
#include <thread>

namespace movena::plugins {

/// Users enter and leave without waiting; while the gate is closed they are turned away. Closing
/// waits until every user that got in has left, so the closer may then change what they use.
class UsageGate {
public:
  /// One use; false, and nothing to leave, while the gate is closed.
  bool try_enter() noexcept {
    users_.fetch_add(1);
    if (closed_.load()) {
      users_.fetch_sub(1);
      return false;
    }
    return true;
  }
  void leave() noexcept { users_.fetch_sub(1); }

  /// Turns new users away and waits for those inside to leave.
  void close() noexcept {
    closed_.store(true);
    while (users_.load() != 0)
      std::this_thread::yield();
  }
  void open() noexcept { closed_.store(false); }

  /// One use for a scope.
  class Entry {
  public:
    explicit Entry(UsageGate &gate) noexcept : gate_{gate}, entered_{gate.try_enter()} {}
    ~Entry() {
      if (entered_)
        gate_.leave();
    }
    Entry(const Entry &) = delete;
    Entry &operator=(const Entry &) = delete;
    explicit operator bool() const noexcept { return entered_; }

  private:
    UsageGate &gate_;
    bool entered_;
  };

  /// Keeps the gate closed for a scope.
  class Closed {
  public:
    explicit Closed(UsageGate &gate) noexcept : gate_{gate} { gate_.close(); }
    ~Closed() { gate_.open(); }
    Closed(const Closed &) = delete;
    Closed &operator=(const Closed &) = delete;

  private:
    UsageGate &gate_;
  };

private:
  std::atomic<int> users_{0};
  std::atomic<bool> closed_{false};
};

} // namespace movena::plugins
