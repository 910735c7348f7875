// The file layer where only Windows goes: device names in a file's place, the line reader's
// hold on its file, the spellings of the current directory that lead below it, and
// junctions on the way.
#include <gtest/gtest.h>

#include <cctype>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>

#include "platform/files/card_file.h"
#include "platform/files/file_system.h"
#include "platform/files/stdio_file.h"
#include "tests/support/junction_win32.h"
#include "tests/support/temp_dir.h"

// The system's short-name lookup, declared here since this file sees our own file calls
// rather than <windows.h>.
extern "C" __declspec(dllimport) unsigned long __stdcall GetShortPathNameW(const wchar_t* longPath,
                                                                           wchar_t* shortPath,
                                                                           unsigned long length);

namespace {

constexpr UINT kTextRead = CStdioFile::modeRead | CStdioFile::typeText;

// A card folder (below a fresh temporary one) made the current directory, as in a run.
class Win32FilesTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    card_ = dir_.Join("card");
    ASSERT_TRUE(std::filesystem::create_directory(PathFromUtf8(card_)));
    inCard_.emplace(card_);
    ASSERT_TRUE(inCard_->ok());
    top_ = GetCurrentDirectoryString();
  }
  void TearDown() override { inCard_.reset(); }

  // Whether writing `path` with the card writer fails and leaves no temporary.
  static bool CardWriteFails(const CString& path) {
    CardFile file;
    HRESULT result = file.Create(path);
    if (result == S_OK) result = file.Write("x", 1);
    if (result == S_OK) result = file.Commit();
    return result != S_OK;
  }

  ScopedTempDir dir_;
  std::string card_;
  std::optional<ScopedCurrentDir> inCard_;
  CString top_;
};

// A device name opens the device, wherever the path puts it: none may be read as the
// identity file or the manifest, or written as a card file, and none may hold the call up.
TEST_F(Win32FilesTest, DeviceNamesAreNoFiles) {
  ASSERT_TRUE(std::filesystem::create_directory(PathFromUtf8(dir_.Join("card/sub"))));
  const CString rows[] = {u"NUL",         u"nul",           u"CON",           u"COM1",          u"AUX",
                          u"sub\\NUL",    top_ + u"\\NUL", top_ + u"\\COM1", top_ + u"\\PRN", u"\\\\.\\NUL"};
  for (const CString& path : rows) {
    SCOPED_TRACE(ToUtf8(path.str()));
    CStdioFile file;
    EXPECT_FALSE(file.Open(path, kTextRead));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(GetFileAttributesW(path), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(CardWriteFails(path));
  }
  EXPECT_EQ(FolderEntries(card_), std::set<std::string>{"sub"}) << "no temporary is left";
  EXPECT_TRUE(FolderEntries(dir_.Join("card/sub")).empty());
}

// The line reader holds its file for itself, as a run holds its manifest copy: until the
// reader closes it, no one else can read it, write it, delete it or put another file in its
// place, and a file that someone else holds open is not read.
TEST_F(Win32FilesTest, TheLineReaderSharesItsFileWithNoOne) {
  const std::string path = dir_.Join("card/edog4406.tmp");
  ASSERT_TRUE(WriteFileBytes(path, "<TW>\n"));
  {
    CStdioFile reader;
    ASSERT_TRUE(reader.Open(u"edog4406.tmp", kTextRead));
    CStdioFile second;
    EXPECT_FALSE(second.Open(top_ + u"\\edog4406.tmp", kTextRead)) << "a second reader";
    std::string bytes;
    EXPECT_FALSE(ReadFileBytes(path, &bytes)) << "another program read it";
    std::ofstream writer(PathFromUtf8(path), std::ios::app);
    EXPECT_FALSE(writer.is_open()) << "another program opened it for writing";
    EXPECT_FALSE(DeleteFileW(u"edog4406.tmp"));
    EXPECT_TRUE(CardWriteFails(u"edog4406.tmp")) << "a file was put in its place";
    CString line;
    EXPECT_TRUE(reader.ReadString(line));
    EXPECT_EQ(line.str(), u"<TW>");
  }
  EXPECT_EQ(FolderEntries(card_), std::set<std::string>{"edog4406.tmp"}) << "no temporary is left";
  {
    std::ifstream other(PathFromUtf8(path));
    ASSERT_TRUE(other.is_open());
    CStdioFile reader;
    EXPECT_FALSE(reader.Open(u"edog4406.tmp", kTextRead)) << "a file another program holds open";
  }
  CStdioFile again;
  EXPECT_TRUE(again.Open(u"edog4406.tmp", kTextRead)) << "once closed, the file opens again";
  again.Close();
  EXPECT_TRUE(DeleteFileW(u"edog4406.tmp"));
}

// However the current directory is spelled (letter case, without its drive, from its
// drive alone), a path that starts with it lies below it: a ".." on the way fails there.
TEST_F(Win32FilesTest, EverySpellingOfTheCurrentDirectoryLeadsBelowIt) {
  ASSERT_TRUE(std::filesystem::create_directory(PathFromUtf8(dir_.Join("card/inside"))));
  ASSERT_GE(top_.GetLength(), 3);
  ASSERT_EQ(top_[1], u':');
  std::u16string lower = top_.str();
  std::u16string upper = top_.str();
  for (char16_t& ch : lower) ch = static_cast<char16_t>(std::towlower(ch));
  for (char16_t& ch : upper) ch = static_cast<char16_t>(std::towupper(ch));
  struct Row {
    const char* name;
    CString prefix;  // followed by a relative path
  };
  const Row rows[] = {
      {"as reported", top_ + u"\\"},
      {"in small letters", CString(lower) + u"\\"},
      {"in capitals", CString(upper) + u"/"},
      {"from the drive's root", top_.Mid(2) + u"\\"},
      {"from the drive alone", top_.Left(2)},
  };
  std::set<std::string> made = {"inside"};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_FALSE(CreateDirectoryW(row.prefix + u"inside\\..\\..\\escaped", nullptr));
    EXPECT_EQ(GetFileAttributesW(row.prefix + u"inside\\..\\..\\card"), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(CardWriteFails(row.prefix + u"inside\\..\\..\\escaped.dat"));
    const std::string name = std::string("made ") + row.name;
    EXPECT_TRUE(CreateDirectoryW(row.prefix + FromUtf8(name), nullptr)) << "the path itself is good";
    made.insert(name);
  }
  EXPECT_EQ(FolderEntries(dir_.path()), std::set<std::string>{"card"});
  EXPECT_EQ(FolderEntries(card_), made);
}

// Below the current directory a junction on the way is never followed: every call fails
// instead of reaching what it points at, inside the card or out of it.
TEST_F(Win32FilesTest, JunctionsBelowTheCurrentDirectoryAreNotFollowed) {
  ScopedTempDir elsewhere;
  ASSERT_TRUE(elsewhere.ok());
  ASSERT_TRUE(WriteFileBytes(elsewhere.Join("outside.dat"), "x"));
  ASSERT_TRUE(WriteTreeFile(card_, "inside/inside.dat", "x"));
  std::string why;
  if (!MakeJunction(dir_.Join("card/out"), elsewhere.path(), &why)) GTEST_SKIP() << "no junction here: " << why;
  ASSERT_TRUE(MakeJunction(dir_.Join("card/in"), dir_.Join("card/inside"), &why)) << why;

  struct Row {
    const char16_t* link;
    const char16_t* file;  // a file in the folder the junction points at
  };
  for (const Row& row : {Row{u"out", u"outside.dat"}, Row{u"in", u"inside.dat"}}) {
    for (const CString& base : {top_ + u"\\" + row.link, CString(row.link)}) {
      SCOPED_TRACE(ToUtf8(base.str()));
      EXPECT_FALSE(CreateDirectoryW(base + u"\\sub", nullptr));
      EXPECT_EQ(GetFileAttributesW(base + u"\\" + row.file), INVALID_FILE_ATTRIBUTES);
      EXPECT_FALSE(DeleteFileW(base + u"\\" + row.file));
      CStdioFile file;
      EXPECT_FALSE(file.Open(base + u"\\" + row.file, kTextRead));
      EXPECT_TRUE(CardWriteFails(base + u"\\new.dat"));
      // The junction itself is an entry of the card, and no folder.
      EXPECT_EQ(GetFileAttributesW(base), FILE_ATTRIBUTE_NORMAL);
    }
  }
  EXPECT_EQ(FolderEntries(elsewhere.path()), std::set<std::string>{"outside.dat"});
  EXPECT_EQ(FolderEntries(dir_.Join("card/inside")), std::set<std::string>{"inside.dat"});
  // The card's own folders are used as usual, and a junction is removed, not its target.
  EXPECT_EQ(GetFileAttributesW(top_ + u"\\inside\\inside.dat"), FILE_ATTRIBUTE_NORMAL);
  EXPECT_TRUE(DeleteFileW(top_ + u"\\out"));
  EXPECT_EQ(FolderEntries(card_), (std::set<std::string>{"in", "inside"}));
  EXPECT_EQ(FolderEntries(elsewhere.path()), std::set<std::string>{"outside.dat"});
}

// The system holds its current directory so that it cannot be renamed, but a folder above it
// can be (and under Wine a Linux program can rename the card folder itself), while the system
// goes on finding the current directory by its old name. Whatever is put at that name then
// is not the card: every call below the current directory fails instead of reaching it.
TEST_F(Win32FilesTest, ACardFolderMovedAwayIsNotFollowedByItsOldName) {
  namespace fs = std::filesystem;
  const std::string above = dir_.Join("above");
  ASSERT_TRUE(fs::create_directories(PathFromUtf8(above + "\\card\\sub")));
  ScopedCurrentDir inMoved(above + "\\card");
  ASSERT_TRUE(inMoved.ok());
  const CString top = GetCurrentDirectoryString();
  std::error_code error;
  fs::rename(PathFromUtf8(above + "\\card"), PathFromUtf8(above + "\\renamed"), error);
  EXPECT_TRUE(error) << "the current directory itself cannot be renamed";
  fs::rename(PathFromUtf8(above), PathFromUtf8(dir_.Join("moved")), error);
  if (error) GTEST_SKIP() << "this system does not rename a folder above the current directory: " << error.message();
  // Another folder where the card was, as like it as can be.
  ASSERT_TRUE(fs::create_directories(PathFromUtf8(above + "\\card\\sub")));
  ASSERT_TRUE(WriteFileBytes(above + "\\card\\sub\\there.dat", "x"));
  EXPECT_EQ(GetCurrentDirectoryString().str(), top.str()) << "the system still names the card by its old name";

  for (const CString& base : {top + u"\\", CString()}) {
    SCOPED_TRACE(ToUtf8(base.str()));
    EXPECT_TRUE(CardWriteFails(base + u"new.dat"));
    EXPECT_TRUE(CardWriteFails(base + u"sub\\new.dat"));
    EXPECT_FALSE(CreateDirectoryW(base + u"made", nullptr));
    EXPECT_EQ(GetFileAttributesW(base + u"sub\\there.dat"), INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(DeleteFileW(base + u"sub\\there.dat"));
    CStdioFile file;
    EXPECT_FALSE(file.Open(base + u"sub\\there.dat", kTextRead));
  }
  EXPECT_EQ(FolderEntries(above + "\\card"), std::set<std::string>{"sub"});
  EXPECT_EQ(FolderEntries(above + "\\card\\sub"), std::set<std::string>{"there.dat"});
  EXPECT_EQ(FolderEntries(dir_.Join("moved\\card")), std::set<std::string>{"sub"});
  EXPECT_TRUE(FolderEntries(dir_.Join("moved\\card\\sub")).empty());
}

// The system finds a file under names that are not its own: its short 8.3 name, and its
// name without trailing dots and spaces. The card writer replaces a file only under the name
// it holds; a name that differs from it in letter case alone names the same file, as on a
// FAT card, and the file is updated.
TEST_F(Win32FilesTest, ACardFileIsReplacedOnlyUnderItsOwnName) {
  ASSERT_TRUE(WriteFileBytes(dir_.Join("card\\longfilename.dat"), "old"));
  ASSERT_TRUE(WriteFileBytes(dir_.Join("card\\a"), "old"));
  wchar_t shortPath[260] = {};
  ASSERT_GT(GetShortPathNameW(L"longfilename.dat", shortPath, 260), 0u);
  const CString shortName(reinterpret_cast<const char16_t*>(shortPath));
  ASSERT_NE(shortName.str(), u"longfilename.dat") << "the system gives the long name a short one";

  struct Row {
    const char* name;
    CString listed;
    bool replaced;
    std::string file;  // the card's file the listed name reaches
  };
  const Row rows[] = {
      {"the short name", shortName, false, "longfilename.dat"},
      {"a trailing dot", u"a.", false, "a"},
      {"a trailing space", u"a ", false, "a"},
      {"dots and spaces", u"a. .", false, "a"},
      {"another letter case", u"LongFileName.DAT", true, "longfilename.dat"},
      {"its own name", u"a", true, "a"},
  };
  for (const Row& row : rows) {
    for (const CString& base : {top_ + u"\\", CString()}) {
      SCOPED_TRACE(std::string(row.name) + " from " + ToUtf8(base.str()));
      ASSERT_TRUE(WriteFileBytes(dir_.Join("card\\" + row.file), "old"));
      EXPECT_EQ(CardWriteFails(base + row.listed), !row.replaced);
      std::string bytes;
      EXPECT_TRUE(ReadFileBytes(dir_.Join("card\\" + row.file), &bytes));
      EXPECT_EQ(bytes, row.replaced ? "x" : "old");
      std::set<std::string> lower;
      for (std::string entry : FolderEntries(card_)) {
        for (char& ch : entry) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        lower.insert(entry);
      }
      EXPECT_EQ(lower, (std::set<std::string>{"a", "longfilename.dat"})) << "no file or temporary is added";
    }
  }
}

}  // namespace
