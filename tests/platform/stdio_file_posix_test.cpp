// The line reader where only POSIX systems go: a FIFO, the devices under /dev and a read
// error from /proc.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/files/stdio_file.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr UINT kTextRead = CStdioFile::modeRead | CStdioFile::typeText;

TEST(PosixStdioFileTest, OnlyRegularFilesOpen) {
  ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_EQ(::mkfifo(dir.Join("fifo").c_str(), 0644), 0);
  ASSERT_TRUE(WriteFileBytes(dir.Join("plain.txt"), "x\n"));
  CStdioFile file;
  EXPECT_FALSE(file.Open(FromUtf8(dir.Join("fifo")), kTextRead)) << "a FIFO is refused without waiting for a writer";
  EXPECT_FALSE(file.Open(u"/dev/null", kTextRead)) << "a device is refused";
  EXPECT_FALSE(file.Open(FromUtf8(dir.path()), kTextRead)) << "a folder is refused";
  EXPECT_FALSE(file.IsOpen());
  EXPECT_TRUE(file.Open(FromUtf8(dir.Join("plain.txt")), kTextRead));
}

// Reading process memory from address 0 fails with an I/O error on Linux, which is the
// simplest way to get a real read error from an ordinary open file.
TEST(PosixStdioFileTest, ReadErrorEndsReading) {
  CStdioFile file;
  if (!file.Open(u"/proc/self/mem", kTextRead)) GTEST_SKIP() << "no /proc/self/mem here";
  CString line(u"sentinel");
  EXPECT_FALSE(file.ReadString(line));
  EXPECT_TRUE(line.IsEmpty());
}

}  // namespace
