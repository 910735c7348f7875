// Several downloads at once. The download service runs one download at a time on a thread
// and keeps that thread's connection for its next download, so the pool owns a few threads,
// each taking the next download handed to it: a run that keeps K downloads going uses K
// threads and K connections, whatever the number of files.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/core/cstring.h"
#include "platform/files/card_file.h"
#include "platform/net/url_download.h"

class TransferPool {
 public:
  // A download to run: `url` into a card file beside `localPath`, reporting to `callback`
  // and ending early once `stop` (not null) is requested; both must outlive the pool. A
  // job whose stop was requested before its turn came starts nothing and ends with E_ABORT.
  struct Job {
    std::size_t index;
    CString url;
    CString localPath;
    IBindStatusCallback* callback;
    const DownloadStop* stop;
  };
  // A download that has ended: its result and, on S_OK, the complete file, finished
  // writing (it holds no descriptor of its own while it waits) and not yet committed.
  struct Done {
    std::size_t index;
    HRESULT result;
    std::unique_ptr<CardFile> file;
  };

  // A pool of at most `threads` threads (at least one), started as downloads need them.
  explicit TransferPool(int threads);
  TransferPool(const TransferPool&) = delete;
  TransferPool& operator=(const TransferPool&) = delete;
  // Drops the downloads not yet started, waits for those running to end (a download stops
  // when its stop is requested or its callback answers E_ABORT, when the main window goes,
  // or at the service's time limits) and ends the threads. Files that were not taken are discarded: their
  // temporaries go, their targets stay.
  ~TransferPool();

  // Hands `job` to the next free thread; while every thread is busy it waits its turn, in
  // the order handed over. Returns at once.
  void Start(Job job);
  // Downloads handed over whose end has not been taken yet.
  [[nodiscard]] std::size_t Outstanding() const;
  // Waits until a download has ended and returns it, in the order they ended. Only while
  // Outstanding() is not 0.
  [[nodiscard]] Done TakeEnded();

 private:
  void Run();

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> waiting_;   // guarded by mutex_
  std::deque<Done> ended_;    // guarded by mutex_
  std::size_t outstanding_ = 0;  // guarded by mutex_
  std::size_t idle_ = 0;         // threads waiting for a job; guarded by mutex_
  bool stopping_ = false;        // guarded by mutex_
  std::vector<std::thread> threads_;  // started under mutex_, joined by the destructor
};
