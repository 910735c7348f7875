// Putting finished card files in place on a thread of its own, so that the next download
// can start while the files before it are made durable. A batch waits a little for more
// files to join it (one flush of the device then covers them all), but never while someone
// waits for a result. Files are put in place strictly in
// the order they were handed over; once one fails, every later one is discarded (its
// temporary removed, its target left as it was), as if the run had stopped there.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/files/card_file.h"
#include "platform/core/win_types.h"

class CardCommitter {
 public:
  // `committed`, when given, runs on the committer's thread after each batch, once its
  // results can be read, so that whoever waits on them can show them at once.
  explicit CardCommitter(std::function<void()> committed = nullptr) : committed_(std::move(committed)) {}
  CardCommitter(const CardCommitter&) = delete;
  CardCommitter& operator=(const CardCommitter&) = delete;
  // Discards what is still queued, waits for the batch being committed, ends the thread.
  ~CardCommitter();

  // Hands over a complete file (Create and Write done, not committed); it is finished
  // writing (CardFile::FinishWriting) at once. Returns its position, counting from 0 in
  // the order of handing over.
  std::size_t Queue(std::unique_ptr<CardFile> file);

  enum class Wait { No, UntilKnown };
  // The outcome of the file at `position`: S_OK once it is in place and on the device, a
  // failure code when committing it failed, E_ABORT when it was discarded. False (and
  // nothing written) while it is still unknown and `wait` is Wait::No.
  [[nodiscard]] bool Result(std::size_t position, Wait wait, HRESULT* result);

  // Discards every file not yet taken for committing; a batch already being committed
  // finishes first, so that no file is left half done. Returns once nothing is in flight.
  void DiscardQueued();

 private:
  void Run();

  const std::function<void()> committed_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<CardFile>> queued_;
  std::vector<HRESULT> results_;  // one per file handed over, E_PENDING until known
  std::size_t taken_ = 0;         // files handed to the thread so far
  int waiters_ = 0;               // calls waiting in Result: nothing more is coming soon
  bool busy_ = false;             // a batch is being committed
  bool failed_ = false;           // a file failed: later ones are discarded
  bool stopping_ = false;
  std::thread thread_;
};

// For tests: `hook`, when set, runs on the committer's thread before each batch is
// committed (a test may block there to hold files in the queue). nullptr removes it.
void SetCardCommitHook(void (*hook)());
