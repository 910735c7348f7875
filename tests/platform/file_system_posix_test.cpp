// The file-system calls where only POSIX systems go: names that are bytes rather than
// text, a current directory that is removed while a process is in it, and symbolic links
// made with symlink().
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/files/file_system.h"
#include "tests/support/temp_dir.h"

namespace {

bool IsDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

class PosixFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.ok()); }
  ScopedTempDir dir_;
};

// The current directory comes back as text that names the same folder again, byte for byte,
// whatever its name holds: a '\' in a name is not a separator, and bytes that are not
// UTF-8 survive.
TEST_F(PosixFileSystemTest, CurrentDirectoryNameOfAnyBytesSurvivesTheRoundTrip) {
  struct Row {
    const char* name;
    std::string folder;   // native bytes
    std::u16string text;  // its last part as the application sees it
  };
  const std::vector<Row> rows = {
      {"backslash inside", "x\\y", u"x\xDC5C" u"y"},
      {"backslashes in several places", "\\a\\b\\", u"\xDC5C" u"a\xDC5C" u"b\xDC5C"},
      {"trailing backslash", "card\\", u"card\xDC5C"},
      {"byte that is not UTF-8", "caf\xE9", u"caf\xDCE9"},
      {"encoded surrogate is not UTF-8", "s\xED\xB2\x80", u"s\xDCED\xDCB2\xDC80"},
      {"overlong form is not UTF-8", "o\xC0\xAF", u"o\xDCC0\xDCAF"},
      // Windows drops a name's trailing spaces.
      {"spaces at both ends", " my card ", u" my card "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string folder = dir_.path() + "/" + row.folder;
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ScopedCurrentDir cwd(folder);
    ASSERT_TRUE(cwd.ok());
    const CString text = GetCurrentDirectoryString();
    EXPECT_EQ(text.str(), FromUtf8(dir_.path()).str() + u"/" + row.text);
    std::string native;
    ASSERT_TRUE(ToNativePath(text, &native));
    EXPECT_EQ(native, folder);
    // A file named the way the application names one lands in that folder.
    EXPECT_TRUE(CreateDirectoryW(text + u"\\made", nullptr));
    EXPECT_TRUE(IsDirectory(folder + "/made"));
  }
}

// Windows keeps a process's current directory from being removed.
TEST_F(PosixFileSystemTest, CurrentDirectoryThatNoLongerExistsFails) {
  const std::string gone = dir_.Join("gone");
  ASSERT_EQ(::mkdir(gone.c_str(), 0700), 0);
  ScopedCurrentDir cwd(gone);
  ASSERT_TRUE(cwd.ok());
  ASSERT_EQ(::rmdir(gone.c_str()), 0);

  char16_t buffer[8] = {u'#', u'#'};
  EXPECT_EQ(GetCurrentDirectoryW(8, buffer), 0u);
  EXPECT_EQ(buffer[0], u'#');
  EXPECT_TRUE(GetCurrentDirectoryString().IsEmpty());
}

// Below the current directory, a symbolic link on the way is never followed: every call
// fails instead of reaching what the link points at, inside the card or out of it. The
// current directory itself may be reached through links.
TEST_F(PosixFileSystemTest, LinksBelowTheCurrentDirectoryAreNotFollowed) {
  ScopedTempDir elsewhere;
  ASSERT_TRUE(elsewhere.ok());
  ASSERT_TRUE(WriteFileBytes(elsewhere.Join("outside.dat"), "x"));
  const std::string card = dir_.Join("card");
  ASSERT_EQ(::mkdir(card.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((card + "/inside").c_str(), 0700), 0);
  ASSERT_EQ(::symlink(elsewhere.path().c_str(), (card + "/out").c_str()), 0);
  ASSERT_EQ(::symlink("inside", (card + "/in").c_str()), 0);
  ASSERT_EQ(::symlink(card.c_str(), dir_.Join("card-link").c_str()), 0);
  ScopedCurrentDir cwd(dir_.Join("card-link"));
  ASSERT_TRUE(cwd.ok());
  const CString top = GetCurrentDirectoryString();

  for (const char16_t* link : {u"out", u"in"}) {
    SCOPED_TRACE(ToUtf8(link));
    for (const CString& base : {top + u"\\" + link, CString(link)}) {
      SCOPED_TRACE(ToUtf8(base.str()));
      EXPECT_FALSE(CreateDirectoryW(base + u"\\sub", nullptr));
      EXPECT_EQ(GetFileAttributesW(base + u"\\outside.dat"), INVALID_FILE_ATTRIBUTES);
      EXPECT_FALSE(DeleteFileW(base + u"\\outside.dat"));
      // The link itself is an entry of the card, and no folder.
      EXPECT_FALSE(RemoveDirectoryW(base));
      EXPECT_EQ(GetFileAttributesW(base), FILE_ATTRIBUTE_NORMAL);
    }
  }
  EXPECT_FALSE(CreateDirectoryW(top + u"\\inside\\..\\..\\escaped", nullptr)) << "no way up out of the card";
  EXPECT_FALSE(std::filesystem::exists(dir_.Join("escaped")));
  EXPECT_FALSE(std::filesystem::exists(elsewhere.Join("sub")));
  EXPECT_FALSE(std::filesystem::exists(card + "/inside/sub"));
  EXPECT_TRUE(std::filesystem::exists(elsewhere.Join("outside.dat")));
  // Folders of the card itself are used as usual, and a link is removed, not its target.
  EXPECT_TRUE(CreateDirectoryW(top + u"\\inside\\sub", nullptr));
  EXPECT_TRUE(DeleteFileW(top + u"\\out"));
  EXPECT_TRUE(std::filesystem::exists(elsewhere.Join("outside.dat")));
}

}  // namespace
