// Whole update runs on a card that cannot take a file, made so with what only POSIX
// systems have: a read-only folder that binds even for root, a file size limit.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "tests/faults/fault_fixture.h"
#include "tests/support/file_size_limit.h"

using namespace fault_test;

namespace {

// Makes file permissions bind on the calling thread even for root: takes CAP_DAC_OVERRIDE,
// CAP_DAC_READ_SEARCH and CAP_FOWNER out of the thread's effective set (they stay
// permitted) and puts the saved sets back on destruction. A thread started meanwhile
// inherits the reduced set. For a user without them nothing changes, and ok() is true.
class ScopedPermissionsBind {
 public:
  ScopedPermissionsBind() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    if (::syscall(SYS_capget, &header, saved_) != 0) return;
    __user_cap_data_struct reduced[_LINUX_CAPABILITY_U32S_3];
    std::copy(std::begin(saved_), std::end(saved_), std::begin(reduced));
    constexpr std::uint32_t kOverrides =
        (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);
    reduced[0].effective &= ~kOverrides;
    header = {_LINUX_CAPABILITY_VERSION_3, 0};
    dropped_ = ::syscall(SYS_capset, &header, reduced) == 0;
  }
  ScopedPermissionsBind(const ScopedPermissionsBind&) = delete;
  ScopedPermissionsBind& operator=(const ScopedPermissionsBind&) = delete;
  ~ScopedPermissionsBind() {
    if (!dropped_) return;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    (void)::syscall(SYS_capset, &header, saved_);
  }
  [[nodiscard]] bool ok() const { return dropped_; }

 private:
  __user_cap_data_struct saved_[_LINUX_CAPABILITY_U32S_3]{};
  bool dropped_ = false;
};

}  // namespace

// The second file's folder exists but is read-only.
TEST_F(FaultRunTest, AReadOnlyFolderFailsTheFileAndKeepsItsOldVersion) {
  const Tree expected = Arrange(kDataRun, "new two");
  ASSERT_EQ(::chmod(card.Join("d").c_str(), 0555), 0);
  // Root ignores permissions unless this thread, and the worker it starts, lose the right.
  ScopedPermissionsBind bind;
  ASSERT_TRUE(bind.ok());
  ASSERT_FALSE(WriteFileBytes(card.Join("d/probe"), "x")) << "the folder is writable to this thread";

  Run(kDataRun);

  ExpectFailedAtSecondFile(kDataRun, expected);
  EXPECT_TRUE(Asked("/upload/TW/one.dat"));
  EXPECT_FALSE(Asked("two.dat")) << "a file that cannot be stored is not fetched";
}

// The card fills up while the second file is written: no file of the process may grow past
// 256 KiB while the new two.dat has 1 MiB. (A size-limited tmpfs would need its own mount
// namespace, which only a child process can enter and which hides the mount from the
// dialog's process; the file size limit acts on the real card folder, needs no privilege
// and works the same as root and as a user.)
TEST_F(FaultRunTest, ACardThatFillsUpMidFileKeepsTheOldVersion) {
  const Tree expected = Arrange(kDataRun, Pattern(1 << 20));
  ScopedFileSizeLimit limit(256 * 1024);
  ASSERT_TRUE(limit.ok());

  Run(kDataRun);

  ExpectFailedAtSecondFile(kDataRun, expected);
  EXPECT_TRUE(Asked("d/two.dat"));
}
