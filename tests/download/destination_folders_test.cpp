// The destination of a downloaded file: the path built from a manifest row, and the folders
// made for it below the current directory (the memory card's root during a run).
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "download/destination_folders.h"
#include "platform/files/file_system.h"
#include "tests/support/dialog_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
// Tests how a manifest row becomes a destination path and which folders get made for it, using
// three functions: FileDirectoryGet, CreateFolderTree and FolderExists. Each case builds a table
// of rows. Every row runs in a fresh Workspace, a temporary folder that is made the current
// directory. After each call, the test compares the Workspace's Tree() listing with the exact set
// of entries expected, so a folder made by mistake also fails. DestinationFoldersTest::SetEntry
// writes rows into dialog.fileList, and the test sets dialog.fileCount beside it before each call.
constexpr bool kOnWindows = true;
#else
constexpr bool kOnWindows = false;
#endif

// A fresh folder made the current directory for one case.
struct Workspace {
  ScopedTempDir dir;
  // cwd is built from dir.path(), so dir must stay declared first. Members are constructed in
  // declaration order and destroyed in reverse, so cwd also goes before dir.
  ScopedCurrentDir cwd{dir.path()};

  // A case is only usable if the folder was made and it also became the current directory.
  [[nodiscard]] bool ok() const { return dir.ok() && cwd.ok(); }
  CString Root() const { return FromUtf8(dir.path()); }

  void MakeFolders(const std::vector<const char*>& folders) const {
    for (const char* folder : folders) {
      std::error_code error;
      // create_directories also makes the missing intermediate levels, so "a/b" yields both "a/"
      // and "a/b/". The ASSERT only returns from this helper, but it still marks the test as
      // failed.
      fs::create_directories(PathFromUtf8(dir.Join(folder)), error);
      ASSERT_FALSE(error) << folder;
    }
  }
  void MakeFiles(const std::vector<const char*>& files) const {
    for (const char* file : files) ASSERT_TRUE(WriteFileBytes(dir.Join(file), "kept")) << file;
  }
  // Everything below the folder, relative and '/'-separated, folders marked with a final '/'.
  std::set<std::string> Tree() const {
    std::set<std::string> entries;
    std::error_code error;
    const fs::path top = PathFromUtf8(dir.path());
    // The loop stops at the first iteration error instead of throwing. The EXPECT after the loop
    // then reports that error.
    for (auto it = fs::recursive_directory_iterator(top, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
      // generic_u8string gives '/' separators on every platform. Its bytes are copied unchanged,
      // so a name like "café" is listed as its UTF-8 bytes "caf\xC3\xA9/".
      const std::u8string generic = fs::relative(it->path(), top).generic_u8string();
      std::string relative(generic.begin(), generic.end());
      // A file standing where a folder should be is listed without the trailing '/'. This lets a
      // row tell "a" (a file) apart from "a/" (a folder).
      if (it->is_directory()) relative += '/';
      entries.insert(relative);
    }
    EXPECT_FALSE(error) << error.message();
    return entries;
  }
};

class DestinationFoldersTest : public DialogFixture {
 protected:
  // Fills row `index` with an entry whose ':'-separated parts are `parts`, file name last.
  void SetEntry(int index, const std::vector<std::u16string>& parts) {
    FileEntry& entry = dialog.fileList[index];
    // Resetting the entry first clears any parts left over from an earlier row that used this
    // slot.
    entry = FileEntry();
    // Example: {u"a", u"b", u"c.dat"} gives separatorCount 2 and name "c.dat". A single part gives
    // 0, and the parts slots keep their reset values.
    entry.separatorCount = static_cast<int>(parts.size()) - 1;
    entry.name = CString(parts.back());
    if (entry.separatorCount > 0)
      for (size_t slot = 0; slot < parts.size(); ++slot) entry.parts[slot] = CString(parts[slot]);
  }
};

}  // namespace

TEST_F(DestinationFoldersTest, FileDirectoryGetBuildsThePathAndMakesItsFolders) {
  struct Row {
    const char* name;
    std::vector<std::u16string> parts;
    std::u16string filePath;
    std::set<std::string> tree;
  };
  // The expected filePath starts with '\' and joins every part with '\', whatever the platform.
  const Row rows[] = {
      {"file at the top: no folder", {u"c.dat"}, u"\\c.dat", {}},
      {"one folder", {u"a", u"c.dat"}, u"\\a\\c.dat", {"a/"}},
      {"two folders, outermost first", {u"a", u"b", u"c.dat"}, u"\\a\\b\\c.dat", {"a/", "a/b/"}},
      {"nine folders",
       {u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9", u"c.dat"},
       u"\\1\\2\\3\\4\\5\\6\\7\\8\\9\\c.dat",
       {"1/", "1/2/", "1/2/3/", "1/2/3/4/", "1/2/3/4/5/", "1/2/3/4/5/6/", "1/2/3/4/5/6/7/", "1/2/3/4/5/6/7/8/",
        "1/2/3/4/5/6/7/8/9/"}},
      {"non-ASCII folder named in UTF-8", {u"caf\u00E9", u"c.dat"}, u"\\caf\u00E9\\c.dat", {"caf\xC3\xA9/"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Workspace space;
    ASSERT_TRUE(space.ok());
    // Clearing the log means LogText() checks only what this row's call wrote.
    dialog.logEdit.SetWindowText(u"");
    dialog.fileCount = 2;
    // Row 0 names another folder. Because "other/" never appears in the tree, this proves only the
    // requested row's folders are made.
    SetEntry(0, {u"other", u"x.dat"});
    SetEntry(1, row.parts);
    EXPECT_EQ(FileDirectoryGet(1, &dialog), 0);
    EXPECT_EQ(dialog.filePath.str(), row.filePath);
    EXPECT_EQ(space.Tree(), row.tree) << "only the row's folders, never the file itself";
    EXPECT_EQ(LogText(), "");
  }
}

TEST_F(DestinationFoldersTest, FileDirectoryGetLeavesWhatIsAlreadyThere) {
  struct Row {
    const char* name;
    std::vector<const char*> folders;
    std::vector<const char*> files;
    std::set<std::string> tree;
  };
  // Any file already in the way must survive with its bytes unchanged. This is checked after the
  // tree comparison.
  const Row rows[] = {
      {"folders exist with a file inside", {"a/b"}, {"a/b/keep.txt"}, {"a/", "a/b/", "a/b/keep.txt"}},
      {"outer folder exists", {"a"}, {"a/keep.txt"}, {"a/", "a/keep.txt", "a/b/"}},
      // The download into the folder fails later; building the path still succeeds.
      {"a file stands where the outer folder goes", {}, {"a"}, {"a"}},
      {"a file stands where the inner folder goes", {"a"}, {"a/b"}, {"a/", "a/b"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Workspace space;
    ASSERT_TRUE(space.ok());
    space.MakeFolders(row.folders);
    space.MakeFiles(row.files);
    dialog.fileCount = 1;
    SetEntry(0, {u"a", u"b", u"c.dat"});
    EXPECT_EQ(FileDirectoryGet(0, &dialog), 0);
    EXPECT_EQ(dialog.filePath, u"\\a\\b\\c.dat");
    EXPECT_EQ(space.Tree(), row.tree);
    for (const char* file : row.files) {
      std::string bytes;
      EXPECT_TRUE(ReadFileBytes(space.dir.Join(file), &bytes)) << file;
      EXPECT_EQ(bytes, "kept") << file;
    }
  }
}

TEST_F(DestinationFoldersTest, FileDirectoryGetRefusesARowOutsideTheCount) {
  struct Row {
    const char* name;
    int fileCount;
    int index;
  };
  // The last row shows the table size also limits the index: kFileListSize is refused even though
  // it is below the count of 1000.
  const Row rows[] = {
      {"index equal to the count", 2, 2},
      {"index beyond the count", 2, 7},
      {"negative index", 2, -1},
      {"empty table", 0, 0},
      {"count larger than the table", 1000, kFileListSize},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Workspace space;
    ASSERT_TRUE(space.ok());
    dialog.logEdit.SetWindowText(u"");
    // Every slot holds a valid row, so a wrongly accepted index would make "a/" and fail the
    // empty-tree check.
    for (int index = 0; index < kFileListSize; ++index) SetEntry(index, {u"a", u"c.dat"});
    dialog.fileCount = row.fileCount;
    // This placeholder path shows that a refused row leaves filePath untouched.
    dialog.filePath = u"\\old.dat";
    EXPECT_EQ(FileDirectoryGet(row.index, &dialog), 1);
    EXPECT_EQ(LogText(), ">>FileDirectoryGet,count error!\r\n");
    EXPECT_EQ(dialog.filePath, u"\\old.dat");
    EXPECT_EQ(space.Tree(), std::set<std::string>());
  }
  dialog.fileCount = 0;
}

TEST_F(DestinationFoldersTest, CreateFolderTreeMakesMissingLevelsParentsFirst) {
  enum class Base { Relative, Workspace };
  struct Row {
    const char* name;
    Base base;
    std::u16string path;
    std::vector<const char*> folders;
    std::vector<const char*> files;
    int result;
    std::set<std::string> tree;
  };
  // The results show that a path with no '\' of its own is never made. Only an existing folder of
  // two or more characters returns 1, so "ab" returns 1 when it exists and 0 when missing. With a
  // separator, "ab\cd" under an existing "ab" makes "cd" and returns 1.
  const Row rows[] = {
      {"empty path", Base::Relative, u"", {}, {}, 0, {}},
      {"one character, even when it exists", Base::Relative, u"a", {"a"}, {}, 0, {"a/"}},
      {"two characters, existing", Base::Relative, u"ab", {"ab"}, {}, 1, {"ab/"}},
      {"two characters, missing: not made", Base::Relative, u"ab", {}, {}, 0, {}},
      {"two characters and a separator, existing", Base::Relative, u"ab\\", {"ab"}, {}, 1, {"ab/"}},
      {"three characters and a separator, missing", Base::Relative, u"abc\\", {}, {}, 0, {}},
      {"three characters, a file", Base::Relative, u"abc", {}, {"abc"}, 0, {"abc"}},
      {"three characters under an existing folder: never made", Base::Relative, u"a\\b", {"a"}, {}, 0, {"a/"}},
      {"four characters without a separator, missing", Base::Relative, u"abcd", {}, {}, 0, {}},
      {"four characters without a separator, existing", Base::Relative, u"abcd", {"abcd"}, {}, 1, {"abcd/"}},
      {"one level below an existing short folder", Base::Relative, u"ab\\cd", {"ab"}, {}, 1, {"ab/", "ab/cd/"}},
      {"leading separator only: no parent", Base::Relative, u"\\abcd", {}, {}, 0, {}},
      {"deep missing path", Base::Workspace, u"\\d1\\d2\\d3\\", {}, {}, 1, {"d1/", "d1/d2/", "d1/d2/d3/"}},
      {"deep path partly there", Base::Workspace, u"\\d1\\d2\\d3", {"d1"}, {"d1/f"}, 1,
       {"d1/", "d1/f", "d1/d2/", "d1/d2/d3/"}},
      {"existing path", Base::Workspace, u"\\e1\\e2", {"e1/e2"}, {}, 1, {"e1/", "e1/e2/"}},
      // Only '\' separates levels: on Linux the workspace's path has none before "/missing",
      // so no parent is found; on Windows the last '\' comes before the workspace's own
      // name, so "<workspace>/missing" is one level, made by one call.
      {"'/' is no level of its own", Base::Workspace, u"/missing", {}, {}, kOnWindows ? 1 : 0,
       kOnWindows ? std::set<std::string>{"missing/"} : std::set<std::string>{}},
      {"last level is a file", Base::Workspace, u"\\f", {}, {"f"}, 0, {"f"}},
      {"a file in the middle", Base::Workspace, u"\\f\\g", {}, {"f"}, 0, {"f"}},
      // Only one trailing separator is dropped: the folder is made, then "xx\yy\" is refused.
      {"two trailing separators", Base::Relative, u"xx\\yy\\\\", {"xx"}, {}, 0, {"xx/", "xx/yy/"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Workspace space;
    ASSERT_TRUE(space.ok());
    space.MakeFolders(row.folders);
    space.MakeFiles(row.files);
    // Workspace rows put the workspace's absolute path in front of row.path. Relative rows resolve
    // against the current directory, which is also the workspace.
    const CString path = row.base == Base::Workspace ? space.Root() + CString(row.path) : CString(row.path);
    EXPECT_EQ(dialog.CreateFolderTree(path), row.result);
    EXPECT_EQ(space.Tree(), row.tree);
  }
}

TEST(FolderExists, OnlyAFolderCounts) {
  Workspace space;
  ASSERT_TRUE(space.ok());
  space.MakeFolders({"dir"});
  space.MakeFiles({"file", "locked"});
  std::error_code error;
  // Removing every write bit makes "locked" read-only, to check that such a file is still not
  // counted as a folder.
  fs::permissions(PathFromUtf8(space.dir.Join("locked")),
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write, fs::perm_options::remove,
                  error);
  ASSERT_FALSE(error);
  struct Row {
    const char* name;
    std::u16string path;
    int result;
  };
  const Row rows[] = {
      {"folder", u"dir", 1},
      {"folder, trailing separator", u"dir\\", 1},
      {"folder by its absolute path", FromUtf8(space.dir.path()).str(), 1},
      {"file", u"file", 0},
      {"read-only file", u"locked", 0},
      {"missing", u"missing", 0},
      {"below a file", u"file\\x", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(FolderExists(CString(row.path)), row.result);
  }
}
