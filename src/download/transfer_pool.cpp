#include "download/transfer_pool.h"

#include <algorithm>
#include <utility>

TransferPool::TransferPool(int threads) : capacity_(static_cast<std::size_t>(std::max(threads, 1))) {}

TransferPool::~TransferPool() {
  std::deque<Job> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    dropped.swap(waiting_);
  }
  changed_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  // ended_ goes with the pool: the temporaries of files nobody took are removed.
}

void TransferPool::Start(Job job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    waiting_.push_back(std::move(job));
    ++outstanding_;
    // Started on demand, so that a run of one file starts one thread.
    if (idle_ < waiting_.size() && threads_.size() < capacity_) threads_.emplace_back([this] { Run(); });
  }
  changed_.notify_all();
}

std::size_t TransferPool::Outstanding() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return outstanding_;
}

TransferPool::Done TransferPool::TakeEnded() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Every download ends within the service's own time limits, so this wait does too.
  changed_.wait(lock, [&] { return !ended_.empty() || outstanding_ == 0; });
  if (ended_.empty()) return Done{0, E_FAIL, nullptr};
  Done done = std::move(ended_.front());
  ended_.pop_front();
  --outstanding_;
  return done;
}

void TransferPool::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ++idle_;
    changed_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
    --idle_;
    if (stopping_) return;
    Job job = std::move(waiting_.front());
    waiting_.pop_front();
    lock.unlock();

    std::unique_ptr<CardFile> file;
    HRESULT result = URLDownloadToCardFile(job.url, job.localPath, job.callback, &file, *job.stop);
    if (result == S_OK) {
      // While it waits for the files before it, it holds as little as it can.
      file->FinishWriting();
    } else {
      file.reset();
    }

    lock.lock();
    ended_.push_back(Done{job.index, result, std::move(file)});
    changed_.notify_all();
  }
}
