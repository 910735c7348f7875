// Test support: a card that fails on purpose. A small FUSE file system of our own that
// serves a scratch folder (the backing folder) at a mount point, records every request that
// reaches it (what a card's driver sees: creations, writes, flushes on close, file and folder
// flushes, renames, new folders, removals) and injects one fault on a schedule: an error on
// the k-th request of a kind, no space from byte N of what is written, a slow flush, or the
// driver going away after its k-th request that changes the card (from then on every
// request fails as a driver's that has ended: "transport endpoint is not connected").
//
// It runs in the test process, on a thread of its own that serves one request at a time,
// while the runner works on the mount point as a child process. Mounting needs /dev/fuse
// and the right to mount (root); mounted() is false otherwise.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct fuse;

namespace property {

class FailingCard {
 public:
  enum class Op { Create, Write, Flush, Fsync, FsyncDir, Rename, Mkdir, Unlink, Rmdir, Truncate };
  static const char* OpName(Op op);

  struct Fault {
    enum class Kind { None, FailNth, NoSpaceAt, SlowFlush, GoneAfter };
    Kind kind = Kind::None;
    Op op = Op::Write;                 // FailNth: the kind of request that fails
    int nth = 0;                       // FailNth: which of them (1 is the first); GoneAfter: which change
    int error = 5;                     // FailNth: the error (EIO)
    std::int64_t byte = 0;             // NoSpaceAt: the written bytes the card holds at most
    std::chrono::milliseconds delay{0};  // SlowFlush: how long each flush takes
    std::string Describe() const;
  };

  // One request as it reached the driver, in order.
  struct Request {
    Op op = Op::Write;
    std::string path;  // as the kernel gave it, from the mount's root ("/d/a.bin")
    std::string to;    // Rename: the new path
    std::int64_t offset = 0;
    std::string data;  // Write: the bytes
    ino_t node = 0;    // the backing file's or folder's node once the request was served
    bool writable = false;  // Flush, Fsync: the file was open for writing
    int result = 0;    // 0 or the negative error the driver answered
    bool injected = false;
    std::chrono::steady_clock::time_point at;
  };

  FailingCard(std::string backing, std::string mountPoint, Fault fault);
  FailingCard(const FailingCard&) = delete;
  FailingCard& operator=(const FailingCard&) = delete;
  ~FailingCard();

  [[nodiscard]] bool mounted() const { return fuse_ != nullptr; }
  // Why it did not mount, for a skip message.
  const std::string& problem() const { return problem_; }
  // Unmounts (lazily, as a pulled card) and ends the serving thread; once done, no request
  // comes any more.
  void Unmount();

  std::vector<Request> Requests() const;
  [[nodiscard]] bool FaultFired() const;

  // The file system's calls, public for the table of operations.
  struct Calls;

 private:
  friend struct Calls;
  // Records a request and decides its fault: 0 to serve it, else the error to answer.
  int Admit(Request request, std::size_t* index);
  void Finish(std::size_t index, int result, ino_t node);
  std::string Backing(const char* path) const { return backing_ + path; }

  std::string backing_;
  std::string mountPoint_;
  Fault fault_;
  std::string problem_;
  struct fuse* fuse_ = nullptr;
  std::thread loop_;
  mutable std::mutex mutex_;
  std::vector<Request> requests_;
  int counts_[10] = {};
  int changes_ = 0;
  std::int64_t written_ = 0;
  bool gone_ = false;
  bool fired_ = false;
};

}  // namespace property
