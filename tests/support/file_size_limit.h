// Test support: a write limit on the files of this process, to stand for a card that
// fills up.
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <csignal>

// Lets no file of this process grow past `bytes` while it lives: a write beyond fails
// with EFBIG, SIGXFSZ being ignored meanwhile. Only the soft limit moves, so the old one
// can be put back without privilege; both come back on destruction. ok() tells whether
// the limit is in place.
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(rlim_t bytes) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ignoring_ = ::sigaction(SIGXFSZ, &ignore, &previousAction_) == 0;
    if (!ignoring_ || ::getrlimit(RLIMIT_FSIZE, &previous_) != 0) return;
    rlimit limit = previous_;
    limit.rlim_cur = std::min(bytes, previous_.rlim_max);
    limited_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;
  ~ScopedFileSizeLimit() {
    if (limited_) (void)::setrlimit(RLIMIT_FSIZE, &previous_);
    if (ignoring_) (void)::sigaction(SIGXFSZ, &previousAction_, nullptr);
  }
  [[nodiscard]] bool ok() const { return limited_; }

 private:
  struct sigaction previousAction_ {};
  rlimit previous_{};
  bool ignoring_ = false;
  bool limited_ = false;
};
