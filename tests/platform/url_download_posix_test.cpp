// The download service's cases that need POSIX: the mode a new file gets under the umask,
// and a card that fills up, played by a file size limit (setrlimit).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

#include "platform/net/url_download.h"
#include "tests/platform/url_download_test.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace url_download_test;

// The mode a file made the ordinary way (open with 0666 under the current umask) gets.
mode_t OrdinaryFileMode(const std::string& folder) {
  std::string probe = folder + "/mode-probe";
  int fd = ::open(probe.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0666);
  struct stat info {};
  bool known = fd >= 0 && ::fstat(fd, &info) == 0;
  if (fd >= 0) ::close(fd);
  ::unlink(probe.c_str());
  return known ? info.st_mode & 07777 : 0;
}

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST_F(DownloadTest, DownloadedFileGetsTheModeOfAnyNewFile) {
  struct Row {
    const char* name;
    bool olderFile;
  };
  const mode_t ordinaryMode = OrdinaryFileMode(env.card.path());
  ASSERT_NE(ordinaryMode, 0u);
  unsigned seed = 1;
  for (const Row& row : {Row{"none before", false}, Row{"an older file of another mode", true}}) {
    SCOPED_TRACE(row.name);
    const std::string name = "file" + std::to_string(seed) + ".bin";
    ASSERT_TRUE(env.Serve("/upload/" + name, Pattern(1000, seed++)));
    if (row.olderFile) {
      ASSERT_TRUE(WriteFileBytes(env.card.Join(name), "older content"));
      ASSERT_EQ(::chmod(env.card.Join(name).c_str(), 0600), 0);
    }

    EXPECT_EQ(env.FetchPath("/upload/" + name, name), S_OK);
    EXPECT_EQ(ModeOf(env.card.Join(name)), ordinaryMode);
  }
}

TEST_F(DownloadTest, WriteFailureRemovesTheTemporaryFile) {
  ASSERT_TRUE(env.Serve("/upload/big.bin", Pattern(kMiB, 6)));
  ASSERT_TRUE(WriteFileBytes(env.card.Join("big.bin"), "older"));
  HRESULT result = S_OK;
  {
    ScopedFileSizeLimit limit(64 * 1024);
    ASSERT_TRUE(limit.ok());
    result = env.FetchPath("/upload/big.bin", "big.bin");
  }
  EXPECT_EQ(result, STG_E_WRITEFAULT);
  EXPECT_EQ(env.CardFile("big.bin"), "older");
  EXPECT_EQ(FolderEntries(env.card.path()), std::set<std::string>{"big.bin"});
}

}  // namespace
