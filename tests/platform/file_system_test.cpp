#include "platform/file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

// An application path for `native` (a UTF-8 POSIX path) followed by `suffix`, the way
// the application builds them: a directory with '\'-separated parts appended.
CString AppPath(const std::string& native, const char16_t* suffix = u"") {
  return FromUtf8(native) + suffix;
}

bool IsDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool Exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

TEST(ToNativePathTest, TranslatesSeparatorsAndEncodesUtf8) {
  struct Row {
    const char* name;
    std::u16string input;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"already native", u"/tmp/card/data.bin", "/tmp/card/data.bin"},
      {"backslashes", u"\\a\\b\\c.dat", "/a/b/c.dat"},
      {"directory plus appended name", u"/tmp/card" u"\\" u"update4406.tmp", "/tmp/card/update4406.tmp"},
      {"run of backslashes", u"a\\\\\\b", "a/b"},
      {"run of slashes", u"a///b", "a/b"},
      {"mixed run", u"a\\/\\//b", "a/b"},
      {"leading run", u"\\\\a", "/a"},
      {"trailing separator", u"a\\b\\", "a/b/"},
      {"trailing mixed run", u"a\\/\\", "a/"},
      {"only separators", u"\\/\\", "/"},
      {"relative stays relative", u"sub\\file.txt", "sub/file.txt"},
      {"dot parts kept", u".\\..\\x", "./../x"},
      {"Latin-1 letter", u"caf\u00E9", "caf\xC3\xA9"},
      {"letter beyond Latin-1", u"\u20AC\\x", "\xE2\x82\xAC/x"},
      {"surrogate pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
      {"empty", u"", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string native = "sentinel";
    ASSERT_TRUE(ToNativePath(CString(row.input), &native));
    EXPECT_EQ(native, row.expected);
  }
}

TEST(ToNativePathTest, RefusesNulAnywhereAndLeavesOutputAlone) {
  struct Row {
    const char* name;
    std::u16string input;
  };
  const std::vector<Row> rows = {
      {"NUL first", std::u16string(u"\0/etc/passwd", 12)},
      {"NUL inside a name", std::u16string(u"/tmp/a\0b", 8)},
      {"NUL after a separator", std::u16string(u"/tmp\\\0x", 7)},
      {"NUL last", std::u16string(u"/tmp/a\0", 7)},
      // Lone surrogates other than the native-byte forms have no native name at all.
      {"lone high surrogate", u"/tmp/a\xD800" u"b"},
      {"lone low surrogate below the native bytes", u"/tmp/a\xDC41"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string native = "sentinel";
    EXPECT_FALSE(ToNativePath(CString(row.input), &native));
    EXPECT_EQ(native, "sentinel");
  }
}

class FileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.ok()); }
  ScopedTempDir dir_;
};

// The current directory may be far longer than the classic 260-unit limit, and counts
// are in UTF-16 units, not UTF-8 bytes.
TEST_F(FileSystemTest, CurrentDirectoryOfAnyLength) {
  std::string deep = dir_.Join("r\xC3\xA9pertoire");
  ASSERT_EQ(::mkdir(deep.c_str(), 0700), 0);
  for (int level = 0; FromUtf8(deep).GetLength() <= 600; ++level) {
    deep += "/level_" + std::to_string(level) + "_abcdefghijklmnopqrstuvwxyz";
    ASSERT_EQ(::mkdir(deep.c_str(), 0700), 0) << deep;
  }
  ScopedCurrentDir cwd(deep);
  ASSERT_TRUE(cwd.ok());
  const std::u16string expected = FromUtf8(deep).str();
  const auto length = static_cast<DWORD>(expected.size());
  ASSERT_GT(length, 600u);

  EXPECT_EQ(GetCurrentDirectoryW(0, nullptr), length + 1);

  for (DWORD tooSmall : {DWORD{1}, DWORD{260}, length}) {
    SCOPED_TRACE(tooSmall);
    std::u16string buffer(length + 8, u'#');
    EXPECT_EQ(GetCurrentDirectoryW(tooSmall, buffer.data()), length + 1);
    EXPECT_EQ(buffer, std::u16string(length + 8, u'#')) << "nothing may be written";
  }

  std::u16string buffer(length + 8, u'#');
  ASSERT_EQ(GetCurrentDirectoryW(length + 1, buffer.data()), length);
  EXPECT_EQ(buffer.substr(0, length), expected);
  EXPECT_EQ(buffer[length], u'\0');
  EXPECT_EQ(buffer[length + 1], u'#') << "written past the terminator";

  EXPECT_EQ(GetCurrentDirectoryString().str(), expected);
}

// The current directory comes back as text that names the same folder again, byte for byte,
// whatever its name holds: a '\' in a name is not a separator, and bytes that are not
// UTF-8 survive.
TEST_F(FileSystemTest, CurrentDirectoryNameSurvivesTheRoundTrip) {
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
      {"CJK", "\xE8\xB3\x87\xE6\x96\x99\xE5\x8D\xA1", u"\u8CC7\u6599\u5361"},
      {"spaces", " my card ", u" my card "},
      {"four-byte character", "\xF0\x9F\x98\x80", u"\U0001F600"},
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

TEST_F(FileSystemTest, CurrentDirectoryThatNoLongerExistsFails) {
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

TEST_F(FileSystemTest, Attributes) {
  ASSERT_EQ(::mkdir(dir_.Join("sub").c_str(), 0700), 0);
  ASSERT_TRUE(WriteFileBytes(dir_.Join("sub/file.dat"), "x"));
  ASSERT_TRUE(WriteFileBytes(dir_.Join("locked.dat"), "x"));
  ASSERT_EQ(::chmod(dir_.Join("locked.dat").c_str(), 0444), 0);

  struct Row {
    const char* name;
    const char16_t* suffix;
    DWORD expected;
  };
  const std::vector<Row> rows = {
      {"directory", u"\\sub", FILE_ATTRIBUTE_DIRECTORY},
      {"directory with trailing separator", u"\\sub\\", FILE_ATTRIBUTE_DIRECTORY},
      {"file", u"\\sub\\file.dat", FILE_ATTRIBUTE_NORMAL},
      {"file through doubled separators", u"\\\\sub\\\\file.dat", FILE_ATTRIBUTE_NORMAL},
      {"file the owner may not write", u"\\locked.dat", FILE_ATTRIBUTE_READONLY},
      {"missing", u"\\missing.dat", INVALID_FILE_ATTRIBUTES},
      {"missing parent", u"\\missing\\file.dat", INVALID_FILE_ATTRIBUTES},
      {"file used as a directory", u"\\sub\\file.dat\\x", INVALID_FILE_ATTRIBUTES},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(GetFileAttributesW(AppPath(dir_.path(), row.suffix)), row.expected);
  }
  EXPECT_EQ(GetFileAttributesW(nullptr), INVALID_FILE_ATTRIBUTES);
}

TEST_F(FileSystemTest, CreateDirectory) {
  EXPECT_TRUE(CreateDirectoryW(AppPath(dir_.path(), u"\\new"), nullptr));
  EXPECT_TRUE(IsDirectory(dir_.Join("new")));

  EXPECT_TRUE(CreateDirectoryW(AppPath(dir_.path(), u"\\new\\\\inner"), nullptr)) << "doubled '\\'";
  EXPECT_TRUE(IsDirectory(dir_.Join("new/inner")));

  EXPECT_TRUE(CreateDirectoryW(AppPath(dir_.path(), u"\\caf\u00E9"), nullptr));
  EXPECT_TRUE(IsDirectory(dir_.Join("caf\xC3\xA9"))) << "the name reaches the disk as UTF-8";
  EXPECT_FALSE(Exists(dir_.Join("caf\xE9")));
}

TEST_F(FileSystemTest, CreateDirectoryFailures) {
  ASSERT_EQ(::mkdir(dir_.Join("existing").c_str(), 0700), 0);
  ASSERT_TRUE(WriteFileBytes(dir_.Join("file.dat"), "keep"));

  EXPECT_FALSE(CreateDirectoryW(AppPath(dir_.path(), u"\\existing"), nullptr));
  EXPECT_FALSE(CreateDirectoryW(AppPath(dir_.path(), u"\\file.dat"), nullptr));
  std::string content;
  ASSERT_TRUE(ReadFileBytes(dir_.Join("file.dat"), &content));
  EXPECT_EQ(content, "keep") << "a file in the way stays as it was";

  EXPECT_FALSE(CreateDirectoryW(AppPath(dir_.path(), u"\\missing\\child"), nullptr));
  EXPECT_FALSE(Exists(dir_.Join("missing")));
  EXPECT_FALSE(CreateDirectoryW(nullptr, nullptr));
}

// Below the current directory, a symbolic link on the way is never followed: every call
// fails instead of reaching what the link points at, inside the card or out of it. The
// current directory itself may be reached through links.
TEST_F(FileSystemTest, LinksBelowTheCurrentDirectoryAreNotFollowed) {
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

TEST_F(FileSystemTest, DeleteFile) {
  ASSERT_TRUE(WriteFileBytes(dir_.Join("plain.dat"), "x"));
  ASSERT_EQ(::mkdir(dir_.Join("sub").c_str(), 0700), 0);
  ASSERT_TRUE(WriteFileBytes(dir_.Join("sub/nested.dat"), "x"));
  ASSERT_TRUE(WriteFileBytes(dir_.Join("caf\xC3\xA9.dat"), "x"));

  EXPECT_TRUE(DeleteFileW(AppPath(dir_.path(), u"\\plain.dat")));
  EXPECT_FALSE(Exists(dir_.Join("plain.dat")));
  EXPECT_TRUE(DeleteFileW(AppPath(dir_.path(), u"\\sub\\\\nested.dat"))) << "doubled '\\'";
  EXPECT_FALSE(Exists(dir_.Join("sub/nested.dat")));
  EXPECT_TRUE(DeleteFileW(AppPath(dir_.path(), u"\\caf\u00E9.dat")));
  EXPECT_FALSE(Exists(dir_.Join("caf\xC3\xA9.dat")));
}

TEST_F(FileSystemTest, DeleteFileFailures) {
  ASSERT_EQ(::mkdir(dir_.Join("sub").c_str(), 0700), 0);

  EXPECT_FALSE(DeleteFileW(AppPath(dir_.path(), u"\\sub")));
  EXPECT_TRUE(IsDirectory(dir_.Join("sub"))) << "a directory is never removed";
  EXPECT_FALSE(DeleteFileW(AppPath(dir_.path(), u"\\missing.dat")));
  EXPECT_FALSE(DeleteFileW(nullptr));
}

}  // namespace
