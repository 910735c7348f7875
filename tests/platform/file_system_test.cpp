#include "platform/files/file_system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr bool kOnWindows = true;
#else
constexpr bool kOnWindows = false;
#endif

// An application path for `native` (a UTF-8 path of this system) followed by `suffix`,
// the way the application builds them: a directory with '\\'-separated parts appended.
CString AppPath(const std::string& native, const char16_t* suffix = u"") {
  return FromUtf8(native) + suffix;
}

bool IsDirectory(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(PathFromUtf8(path), ec);
}

bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(PathFromUtf8(path), ec));
}

bool MakeFolder(const std::string& path) {
  std::error_code ec;
  return fs::create_directory(PathFromUtf8(path), ec);
}

// Takes every write permission away (on Windows: sets the read-only attribute).
bool MakeReadOnly(const std::string& path) {
  std::error_code ec;
  fs::permissions(PathFromUtf8(path), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove, ec);
  return !ec;
}

TEST(ToNativePathTest, TranslatesSeparatorsAndEncodesUtf8) {
  struct Row {
    const char* name;
    std::u16string input;
    std::string posix;
    std::string windows;
  };
  const std::vector<Row> rows = {
      {"already native", u"/tmp/card/data.bin", "/tmp/card/data.bin", "\\tmp\\card\\data.bin"},
      {"backslashes", u"\\a\\b\\c.dat", "/a/b/c.dat", "\\a\\b\\c.dat"},
      {"drive path", u"E:\\data\\c.dat", "E:/data/c.dat", "E:\\data\\c.dat"},
      {"directory plus appended name", u"/tmp/card" u"\\" u"update4406.tmp", "/tmp/card/update4406.tmp",
       "\\tmp\\card\\update4406.tmp"},
      {"run of backslashes", u"a\\\\\\b", "a/b", "a\\b"},
      {"run of slashes", u"a///b", "a/b", "a\\b"},
      {"mixed run", u"a\\/\\//b", "a/b", "a\\b"},
      // On Windows \\server\share is a network path, not \server on the current drive.
      {"leading run", u"\\\\a", "/a", "\\\\a"},
      {"leading run of three", u"\\/\\srv\\\\share", "/srv/share", "\\\\srv\\share"},
      {"trailing separator", u"a\\b\\", "a/b/", "a\\b\\"},
      {"trailing mixed run", u"a\\/\\", "a/", "a\\"},
      {"only separators", u"\\/\\", "/", "\\\\"},
      {"relative stays relative", u"sub\\file.txt", "sub/file.txt", "sub\\file.txt"},
      {"dot parts kept", u".\\..\\x", "./../x", ".\\..\\x"},
      {"Latin-1 letter", u"caf\u00E9", "caf\xC3\xA9", "caf\xC3\xA9"},
      {"letter beyond Latin-1", u"\u20AC\\x", "\xE2\x82\xAC/x", "\xE2\x82\xAC\\x"},
      {"surrogate pair", u"\U0001F600", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"empty", u"", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string native = "sentinel";
    ASSERT_TRUE(ToNativePath(CString(row.input), &native));
    EXPECT_EQ(native, kOnWindows ? row.windows : row.posix);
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
      // Lone surrogates other than the native-byte forms have no native name on Linux; on
      // Windows a name may hold one, but UTF-8 has no form for it.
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
// are in UTF-16 units, not UTF-8 bytes. (Windows itself takes a current directory that
// long only where long paths are enabled; Wine always does.)
TEST_F(FileSystemTest, CurrentDirectoryOfAnyLength) {
  // Removed deepest first by the test itself: with MinGW's C library std::filesystem
  // cannot walk a tree past 260 units to remove it.
  struct RemoveDeepestFirst {
    std::vector<std::string> levels;
    ~RemoveDeepestFirst() {
      std::error_code ec;
      for (auto level = levels.rbegin(); level != levels.rend(); ++level) fs::remove(PathFromUtf8(*level), ec);
    }
  } cleanup;
  std::string relative = "r\xC3\xA9pertoire";
  std::string deep = dir_.Join(relative);
  ASSERT_TRUE(MakeFolder(deep));
  cleanup.levels.push_back(deep);
  for (int level = 0; FromUtf8(deep).GetLength() <= 600; ++level) {
    relative += "/level_" + std::to_string(level) + "_abcdefghijklmnopqrstuvwxyz";
    deep = dir_.Join(relative);
    ASSERT_TRUE(MakeFolder(deep)) << deep;
    cleanup.levels.push_back(deep);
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

// The current directory comes back as text that names the same folder again, whatever
// its name holds. (Names that are no valid text, possible only on Linux, are tested with
// the Linux-only cases.)
TEST_F(FileSystemTest, CurrentDirectoryNameSurvivesTheRoundTrip) {
  struct Row {
    const char* name;
    std::string folder;   // UTF-8
    std::u16string text;  // the same as the application sees it
  };
  const std::vector<Row> rows = {
      {"accented", "caf\xC3\xA9 r\xC3\xA9sum\xC3\xA9", u"caf\u00E9 r\u00E9sum\u00E9"},
      {"CJK", "\xE8\xB3\x87\xE6\x96\x99\xE5\x8D\xA1", u"\u8CC7\u6599\u5361"},
      {"spaces", " my card", u" my card"},
      {"four-byte character", "\xF0\x9F\x98\x80", u"\U0001F600"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string folder = dir_.Join(row.folder);
    ASSERT_TRUE(MakeFolder(folder));
    ScopedCurrentDir cwd(folder);
    ASSERT_TRUE(cwd.ok());
    const CString text = GetCurrentDirectoryString();
    EXPECT_EQ(text.str(), FromUtf8(dir_.path()).str() + (kOnWindows ? u"\\" : u"/") + row.text);
    std::string native;
    ASSERT_TRUE(ToNativePath(text, &native));
    EXPECT_EQ(native, folder);
    // A file named the way the application names one lands in that folder.
    EXPECT_TRUE(CreateDirectoryW(text + u"\\made", nullptr));
    EXPECT_TRUE(IsDirectory(folder + "/made"));
  }
}

TEST_F(FileSystemTest, Attributes) {
  ASSERT_TRUE(MakeFolder(dir_.Join("sub")));
  ASSERT_TRUE(WriteFileBytes(dir_.Join("sub/file.dat"), "x"));
  ASSERT_TRUE(WriteFileBytes(dir_.Join("locked.dat"), "x"));
  ASSERT_TRUE(MakeReadOnly(dir_.Join("locked.dat")));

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
      {"file through '/'", u"/sub/file.dat", FILE_ATTRIBUTE_NORMAL},
      {"file the owner may not write", u"\\locked.dat", FILE_ATTRIBUTE_READONLY},
      {"missing", u"\\missing.dat", INVALID_FILE_ATTRIBUTES},
      {"missing parent", u"\\missing\\file.dat", INVALID_FILE_ATTRIBUTES},
      {"file used as a directory", u"\\sub\\file.dat\\x", INVALID_FILE_ATTRIBUTES},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(GetFileAttributesW(AppPath(dir_.path(), row.suffix)), row.expected);
    // The same below the current directory, where the folders are walked one at a time.
    ScopedCurrentDir cwd(dir_.path());
    ASSERT_TRUE(cwd.ok());
    EXPECT_EQ(GetFileAttributesW(GetCurrentDirectoryString() + row.suffix), row.expected);
    const std::u16string_view suffix(row.suffix);
    EXPECT_EQ(GetFileAttributesW(CString(std::u16string(suffix.substr(suffix.find_first_not_of(u"\\/"))))),
              row.expected)
        << "relative";
  }
  EXPECT_EQ(GetFileAttributesW(nullptr), INVALID_FILE_ATTRIBUTES);
  ScopedCurrentDir cwd(dir_.path());
  ASSERT_TRUE(cwd.ok());
  EXPECT_EQ(GetFileAttributesW(GetCurrentDirectoryString()), FILE_ATTRIBUTE_DIRECTORY) << "the current directory";
  EXPECT_EQ(GetFileAttributesW(u"."), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributesW(u"sub\\."), INVALID_FILE_ATTRIBUTES);
}

TEST_F(FileSystemTest, CreateDirectory) {
  EXPECT_TRUE(CreateDirectoryW(AppPath(dir_.path(), u"\\new"), nullptr));
  EXPECT_TRUE(IsDirectory(dir_.Join("new")));

  EXPECT_TRUE(CreateDirectoryW(AppPath(dir_.path(), u"\\new\\\\inner"), nullptr)) << "doubled '\\'";
  EXPECT_TRUE(IsDirectory(dir_.Join("new/inner")));

  EXPECT_TRUE(CreateDirectoryW(AppPath(dir_.path(), u"\\caf\u00E9"), nullptr));
  EXPECT_TRUE(IsDirectory(dir_.Join("caf\xC3\xA9"))) << "the name reaches the disk as written";
  EXPECT_EQ(FolderEntries(dir_.path()), (std::set<std::string>{"caf\xC3\xA9", "new"}));

  // Below the current directory, through the folders walked one at a time.
  ScopedCurrentDir cwd(dir_.path());
  ASSERT_TRUE(cwd.ok());
  EXPECT_TRUE(CreateDirectoryW(u"new\\inner\\\u8CC7\u6599", nullptr));
  EXPECT_TRUE(IsDirectory(dir_.Join("new/inner/\xE8\xB3\x87\xE6\x96\x99")));
  EXPECT_TRUE(CreateDirectoryW(GetCurrentDirectoryString() + u"\\caf\u00E9\\sub", nullptr));
  EXPECT_TRUE(IsDirectory(dir_.Join("caf\xC3\xA9/sub")));
}

TEST_F(FileSystemTest, CreateDirectoryFailures) {
  ASSERT_TRUE(MakeFolder(dir_.Join("existing")));
  ASSERT_TRUE(WriteFileBytes(dir_.Join("file.dat"), "keep"));

  EXPECT_FALSE(CreateDirectoryW(AppPath(dir_.path(), u"\\existing"), nullptr));
  EXPECT_FALSE(CreateDirectoryW(AppPath(dir_.path(), u"\\file.dat"), nullptr));
  std::string content;
  ASSERT_TRUE(ReadFileBytes(dir_.Join("file.dat"), &content));
  EXPECT_EQ(content, "keep") << "a file in the way stays as it was";

  EXPECT_FALSE(CreateDirectoryW(AppPath(dir_.path(), u"\\missing\\child"), nullptr));
  EXPECT_FALSE(Exists(dir_.Join("missing")));
  EXPECT_FALSE(CreateDirectoryW(nullptr, nullptr));
  EXPECT_EQ(FolderEntries(dir_.path()), (std::set<std::string>{"existing", "file.dat"}));
}

// Below the current directory a ".." on the way fails every call, however the path is
// spelled, so that nothing named below the card leads out of it; outside it, a path is
// the system's to resolve.
TEST_F(FileSystemTest, NoWayUpOutOfTheCurrentDirectory) {
  const std::string card = dir_.Join("card");
  ASSERT_TRUE(MakeFolder(card));
  ASSERT_TRUE(MakeFolder(card + "/inside"));
  ASSERT_TRUE(WriteFileBytes(dir_.Join("outside.dat"), "x"));
  ScopedCurrentDir cwd(card);
  ASSERT_TRUE(cwd.ok());
  const CString top = GetCurrentDirectoryString();

  struct Row {
    const char* name;
    CString base;  // the path of the card's parent
  };
  const Row rows[] = {
      {"relative", u".."},
      {"relative through a folder", u"inside\\..\\.."},
      {"after a '.'", u".\\.."},
      {"from the current directory", top + u"\\inside\\..\\.."},
      {"from the current directory with '/'", top + u"/inside/../.."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_FALSE(CreateDirectoryW(row.base + u"\\escaped", nullptr));
    EXPECT_EQ(GetFileAttributesW(row.base + u"\\outside.dat"), INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(DeleteFileW(row.base + u"\\outside.dat"));
  }
  EXPECT_EQ(FolderEntries(dir_.path()), (std::set<std::string>{"card", "outside.dat"}));
  // The same file by a path that does not start below the card is found as usual.
  EXPECT_EQ(GetFileAttributesW(FromUtf8(dir_.Join("outside.dat"))), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(FileSystemTest, DeleteFile) {
  ASSERT_TRUE(WriteFileBytes(dir_.Join("plain.dat"), "x"));
  ASSERT_TRUE(MakeFolder(dir_.Join("sub")));
  ASSERT_TRUE(WriteFileBytes(dir_.Join("sub/nested.dat"), "x"));
  ASSERT_TRUE(WriteFileBytes(dir_.Join("caf\xC3\xA9.dat"), "x"));
  ASSERT_TRUE(WriteFileBytes(dir_.Join("sub/\xE5\x8D\xA1.dat"), "x"));

  EXPECT_TRUE(DeleteFileW(AppPath(dir_.path(), u"\\plain.dat")));
  EXPECT_FALSE(Exists(dir_.Join("plain.dat")));
  EXPECT_TRUE(DeleteFileW(AppPath(dir_.path(), u"\\sub\\\\nested.dat"))) << "doubled '\\'";
  EXPECT_FALSE(Exists(dir_.Join("sub/nested.dat")));
  EXPECT_TRUE(DeleteFileW(AppPath(dir_.path(), u"\\caf\u00E9.dat")));
  EXPECT_FALSE(Exists(dir_.Join("caf\xC3\xA9.dat")));
  ScopedCurrentDir cwd(dir_.path());
  ASSERT_TRUE(cwd.ok());
  EXPECT_TRUE(DeleteFileW(u"sub\\\u5361.dat")) << "below the current directory";
  EXPECT_FALSE(Exists(dir_.Join("sub/\xE5\x8D\xA1.dat")));
}

TEST_F(FileSystemTest, DeleteFileFailures) {
  ASSERT_TRUE(MakeFolder(dir_.Join("sub")));
  ASSERT_TRUE(WriteFileBytes(dir_.Join("locked.dat"), "x"));
  ASSERT_TRUE(MakeReadOnly(dir_.Join("locked.dat")));

  EXPECT_FALSE(DeleteFileW(AppPath(dir_.path(), u"\\sub")));
  EXPECT_TRUE(IsDirectory(dir_.Join("sub"))) << "a directory is never removed";
  EXPECT_FALSE(DeleteFileW(AppPath(dir_.path(), u"\\sub\\")));
  EXPECT_TRUE(IsDirectory(dir_.Join("sub")));
  EXPECT_FALSE(DeleteFileW(AppPath(dir_.path(), u"\\missing.dat")));
  EXPECT_FALSE(DeleteFileW(nullptr));
  // Windows keeps a file whose read-only attribute is set; on Linux the folder's rights
  // decide, as for any file.
  EXPECT_EQ(DeleteFileW(AppPath(dir_.path(), u"\\locked.dat")), kOnWindows ? FALSE : TRUE);
  EXPECT_EQ(Exists(dir_.Join("locked.dat")), kOnWindows);
}

// Only an empty folder goes; anything else stays as it was.
TEST_F(FileSystemTest, RemoveDirectory) {
  ASSERT_TRUE(MakeFolder(dir_.Join("empty")));
  ASSERT_TRUE(MakeFolder(dir_.Join("with file")));
  ASSERT_TRUE(WriteFileBytes(dir_.Join("with file/kept.dat"), "x"));
  ASSERT_TRUE(MakeFolder(dir_.Join("with folder")));
  ASSERT_TRUE(MakeFolder(dir_.Join("with folder/inner")));
  ASSERT_TRUE(WriteFileBytes(dir_.Join("plain.dat"), "x"));

  EXPECT_TRUE(RemoveDirectoryW(AppPath(dir_.path(), u"\\empty")));
  EXPECT_FALSE(Exists(dir_.Join("empty")));
  struct Row {
    const char* name;
    const char16_t* suffix;
  };
  const Row refused[] = {{"holds a file", u"\\with file"},
                         {"holds a folder", u"\\with folder"},
                         {"a file", u"\\plain.dat"},
                         {"missing", u"\\missing"}};
  for (const Row& row : refused) {
    SCOPED_TRACE(row.name);
    EXPECT_FALSE(RemoveDirectoryW(AppPath(dir_.path(), row.suffix)));
  }
  EXPECT_FALSE(RemoveDirectoryW(nullptr));
  EXPECT_TRUE(Exists(dir_.Join("with file/kept.dat")));
  EXPECT_TRUE(IsDirectory(dir_.Join("with folder/inner")));
  EXPECT_TRUE(Exists(dir_.Join("plain.dat")));
}

}  // namespace
