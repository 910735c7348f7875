#include "platform/files/card_commit.h"

#include <atomic>
#include <chrono>
#include <utility>

namespace {

std::atomic<void (*)()> g_commitHook{nullptr};

// How long a batch waits for more files when nobody waits for its results.
constexpr auto kLinger = std::chrono::milliseconds(50);

// A result not known yet; no call of the service returns it.
constexpr HRESULT kUnknown = static_cast<HRESULT>(0x8000FFFFu);

}  // namespace

CardCommitter::~CardCommitter() {
  DiscardQueued();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

std::size_t CardCommitter::Queue(std::unique_ptr<CardFile> file) {
  // Its body is whole: while it waits it holds as little as it can.
  file->FinishWriting();
  std::size_t position = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    position = results_.size();
    if (failed_) {
      // Nothing after a failed file is put in place: the run stops at that file.
      results_.push_back(E_ABORT);
      return position;
    }
    results_.push_back(kUnknown);
    queued_.push_back(std::move(file));
    // Started on first use, so that a run that commits nothing starts no thread.
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  }
  changed_.notify_all();
  return position;
}

bool CardCommitter::Result(std::size_t position, Wait wait, HRESULT* result) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (position >= results_.size()) return false;
  if (wait == Wait::UntilKnown && results_[position] == kUnknown) {
    // A waiter means no more files are coming for now: the batch need not linger.
    ++waiters_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return results_[position] != kUnknown; });
    --waiters_;
  }
  if (results_[position] == kUnknown) return false;
  *result = results_[position];
  return true;
}

void CardCommitter::DiscardQueued() {
  std::deque<std::unique_ptr<CardFile>> discarded;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    discarded.swap(queued_);
    for (std::size_t i = taken_; i < results_.size(); ++i) results_[i] = E_ABORT;
    taken_ = results_.size();
    changed_.notify_all();
    changed_.wait(lock, [&] { return !busy_; });
  }
  // The temporaries go with their files, outside the lock.
  discarded.clear();
}

void CardCommitter::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || !queued_.empty(); });
    if (queued_.empty()) return;
    // Small files arrive far faster than a card flushes: lingering a moment lets the rest
    // of them join this batch instead of each batch paying its own two flushes.
    const auto until = std::chrono::steady_clock::now() + kLinger;
    changed_.wait_until(lock, until, [&] { return stopping_ || waiters_ > 0 || queued_.empty(); });
    if (queued_.empty()) continue;
    // Everything that finished while the last batch was being committed goes as one
    // batch: one flush of the device can then cover many files.
    std::vector<std::unique_ptr<CardFile>> batch;
    while (!queued_.empty()) {
      batch.push_back(std::move(queued_.front()));
      queued_.pop_front();
    }
    const std::size_t first = taken_;
    taken_ += batch.size();
    busy_ = true;
    lock.unlock();

    if (void (*hook)() = g_commitHook.load()) hook();
    std::vector<CardFile*> files;
    files.reserve(batch.size());
    for (const auto& file : batch) files.push_back(file.get());
    std::vector<HRESULT> outcomes(batch.size(), E_ABORT);
    CardFile::CommitBatch(files.data(), files.size(), outcomes.data());
    batch.clear();  // removes the temporaries of the files that were not put in place

    lock.lock();
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
      results_[first + i] = outcomes[i];
      if (outcomes[i] != S_OK) failed_ = true;
    }
    if (failed_) {
      // What was queued meanwhile follows the failed file: discarded, not put in place.
      for (std::size_t i = taken_; i < results_.size(); ++i) results_[i] = E_ABORT;
      taken_ = results_.size();
      std::deque<std::unique_ptr<CardFile>> discarded;
      discarded.swap(queued_);
      lock.unlock();
      discarded.clear();
      lock.lock();
    }
    changed_.notify_all();
    if (committed_) {
      // Still busy while it runs: DiscardQueued, and so the owner's teardown, waits for it.
      lock.unlock();
      committed_();
      lock.lock();
    }
    busy_ = false;
    changed_.notify_all();
  }
}

void SetCardCommitHook(void (*hook)()) { g_commitHook.store(hook); }
