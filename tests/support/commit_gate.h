// Test support: holds the card committer before each batch until the test opens the gate,
// so that finished files wait in its queue for as long as the test needs. RAII: the gate
// is opened and the hook removed when it goes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/files/card_commit.h"

class CommitGate {
 public:
  CommitGate() {
    State& s = Shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.open = false;
    s.waiting = 0;
    SetCardCommitHook(&Hold);
  }
  CommitGate(const CommitGate&) = delete;
  CommitGate& operator=(const CommitGate&) = delete;
  ~CommitGate() {
    Open();
    SetCardCommitHook(nullptr);
  }

  // Lets every held batch, and every later one, go on.
  void Open() {
    State& s = Shared();
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      s.open = true;
    }
    s.changed.notify_all();
  }

  // Whether a batch is held at the gate now.
  bool Holding() {
    State& s = Shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.waiting > 0;
  }

  // Waits (at most `limit`) until a batch is held at the gate. Not on the user-interface
  // thread while a run needs it: poll Holding() between its events instead.
  [[nodiscard]] bool WaitUntilHolding(std::chrono::seconds limit = std::chrono::seconds(20)) {
    State& s = Shared();
    std::unique_lock<std::mutex> lock(s.mutex);
    return s.changed.wait_for(lock, limit, [&] { return s.waiting > 0; });
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = true;
    int waiting = 0;
  };
  static State& Shared() {
    static State state;
    return state;
  }
  // Bounded, so that a test that forgets to open the gate fails instead of hanging.
  static void Hold() {
    State& s = Shared();
    std::unique_lock<std::mutex> lock(s.mutex);
    ++s.waiting;
    s.changed.notify_all();
    s.changed.wait_for(lock, std::chrono::seconds(60), [&] { return s.open; });
    --s.waiting;
  }
};
