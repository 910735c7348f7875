// The destination folders where only POSIX systems go: a current directory removed from
// under the process (Windows refuses to remove it) and a folder whose permissions forbid
// making anything in it (a Windows folder's read-only attribute does not).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "download/destination_folders.h"
#include "platform/files/file_system.h"
#include "tests/support/dialog_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

class PosixDestinationFoldersTest : public DialogFixture {};

TEST_F(PosixDestinationFoldersTest, FileDirectoryGetMakesNoFolderWithoutACurrentDirectory) {
  ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_EQ(::mkdir(dir.Join("gone").c_str(), 0777), 0);
  ScopedCurrentDir inside(dir.Join("gone"));
  ASSERT_TRUE(inside.ok());
  ASSERT_EQ(::rmdir(dir.Join("gone").c_str()), 0);
  ASSERT_TRUE(GetCurrentDirectoryString().IsEmpty()) << "the system still reports a current directory";

  // Folder parts spelling the folder's own absolute path: read from the file system's
  // root they would name a folder that can be made.
  FileEntry& entry = dialog.fileList[0];
  entry = FileEntry();
  int slot = 0;
  for (const fs::path& part : fs::path(dir.path()).relative_path()) {
    ASSERT_LT(slot, 8) << "the temporary folder lies too deep for a manifest row";
    entry.parts[slot++] = FromUtf8(part.string());
  }
  entry.parts[slot++] = u"made";
  entry.parts[slot] = u"c.dat";
  entry.name = u"c.dat";
  entry.separatorCount = slot;
  dialog.fileCount = 1;
  EXPECT_EQ(FileDirectoryGet(0, &dialog), 0);
  EXPECT_FALSE(fs::exists(dir.Join("made")));
}

TEST_F(PosixDestinationFoldersTest, CreateFolderTreeFailsUnderAReadOnlyFolder) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  ScopedCurrentDir inside(dir.path());
  ASSERT_TRUE(inside.ok());
  ASSERT_EQ(::mkdir(dir.Join("ro").c_str(), 0555), 0);
  EXPECT_EQ(dialog.CreateFolderTree(FromUtf8(dir.path()) + u"\\ro\\sub\\deeper"), 0);
  EXPECT_FALSE(fs::exists(dir.Join("ro/sub")));
}

}  // namespace
