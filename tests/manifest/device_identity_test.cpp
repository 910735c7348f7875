// Reading the device name from the card's identity file: what is accepted, kept verbatim,
// refused, and what the record holds afterwards.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

#include "platform/files/file_system.h"
#include "tests/support/dialog_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

class DeviceIdentityTest : public DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    ASSERT_TRUE(dir_.ok());
  }

  CString Folder() const { return FromUtf8(dir_.path()); }

  void WriteIdentity(std::string_view bytes) { ASSERT_TRUE(WriteFileBytes(dir_.Join("R7305K"), bytes)); }

  void SetRecord(const char16_t* name, const char16_t* begin, const char16_t* end) {
    dialog.deviceName = name;
    dialog.deviceBegin = begin;
    dialog.deviceEnd = end;
  }

  void ExpectRecord(const std::u16string& name, const std::u16string& begin, const std::u16string& end) {
    EXPECT_EQ(dialog.deviceName.str(), name);
    EXPECT_EQ(dialog.deviceBegin.str(), begin);
    EXPECT_EQ(dialog.deviceEnd.str(), end);
  }

  // Reads with a cleared log; checks the reader is closed afterwards.
  int Read(const CString& folder) {
    dialog.logEdit.SetWindowText(u"");
    const int result = dialog.ReadDeviceName(folder);
    EXPECT_FALSE(dialog.deviceFile.IsOpen()) << "the identity file is closed after every read";
    return result;
  }

  ScopedTempDir dir_;
};

TEST_F(DeviceIdentityTest, FirstLineIsTheNameKeptVerbatim) {
  struct Row {
    const char* name;
    std::string bytes;
    std::u16string deviceName;
  };
  const Row rows[] = {
      {"one character", "A\n", u"A"},
      {"twenty characters", std::string(20, 'N') + "\n", std::u16string(20, u'N')},
      {"spaces kept at both ends", "  R7 \n", u"  R7 "},
      {"'%' kept", "R%s%d\n", u"R%s%d"},
      {"UTF-8 byte order mark kept as three characters", "\xEF\xBB\xBFR7\n", u"\u00EF\u00BB\u00BFR7"},
      {"first of several lines", "FIRST\nSECOND\n", u"FIRST"},
      {"CRLF line end", "R7\r\n", u"R7"},
      {"no line end", "R7", u"R7"},
      {"Latin-1 byte", "R\xE9", u"R\u00E9"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WriteIdentity(row.bytes);
    SetRecord(u"OLD", u"<OLD>", u"</OLD>");
    EXPECT_EQ(Read(Folder()), 1);
    EXPECT_EQ(LogText(), "");
    ExpectRecord(row.deviceName, u"<" + row.deviceName + u">", u"</" + row.deviceName + u">");
  }
}

TEST_F(DeviceIdentityTest, EmptyOrOverlongFirstLineLeavesTheRecord) {
  struct Row {
    const char* name;
    std::string bytes;
  };
  const Row rows[] = {
      {"empty file", ""},
      {"empty first line", "\nR7\n"},
      {"empty first line with CRLF", "\r\nR7\r\n"},
      {"twenty-one characters", std::string(21, 'N') + "\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WriteIdentity(row.bytes);
    SetRecord(u"OLD", u"<OLD>", u"</OLD>");
    EXPECT_EQ(Read(Folder()), 0);
    EXPECT_EQ(LogText(), "empty\n");
    ExpectRecord(u"OLD", u"<OLD>", u"</OLD>");
  }
}

TEST_F(DeviceIdentityTest, MissingFileKeepsThePreviousName) {
  WriteIdentity("R7\n");
  ASSERT_EQ(Read(Folder()), 1);

  ScopedTempDir emptyDir;
  ASSERT_TRUE(emptyDir.ok());
  EXPECT_EQ(Read(FromUtf8(emptyDir.path())), 0);
  EXPECT_EQ(LogText(), "can't open\n");
  ExpectRecord(u"R7", u"<R7>", u"</R7>");

  // A folder by the file's name cannot be read either.
  ScopedTempDir folderDir;
  ASSERT_TRUE(folderDir.ok());
  ASSERT_TRUE(CreateDirectoryW(FromUtf8(folderDir.Join("R7305K")).GetString(), nullptr));
  EXPECT_EQ(Read(FromUtf8(folderDir.path())), 0);
  EXPECT_EQ(LogText(), "can't open\n");
  ExpectRecord(u"R7", u"<R7>", u"</R7>");
}

// Nothing in the identity file's place may hold the command up or fill the memory: a huge
// file without a line end would be read forever. (A FIFO and an endless device, which only
// POSIX systems can put there, are among the Linux-only cases.)
TEST_F(DeviceIdentityTest, WhatIsNoOrdinaryFileEndsLikeABadIdentityFile) {
  struct Row {
    const char* name;
    std::function<bool(const std::string& path)> make;
    const char* log;
  };
  const Row rows[] = {
      // Sparse on Linux, so it costs no space; reading it whole would take 64 GiB. Wine
      // gives the whole length real space on the disk beneath it (and refuses it when the
      // disk has less free), so there it is 5 GiB, still past any 32-bit count.
      {"a huge file without a line end",
       [](const std::string& path) {
#ifdef _WIN32
         constexpr std::uintmax_t kSize = std::uintmax_t{5} << 30;
#else
         constexpr std::uintmax_t kSize = std::uintmax_t{64} << 30;
#endif
         std::error_code ec;
         if (!WriteFileBytes(path, "")) return false;
         std::filesystem::resize_file(PathFromUtf8(path), kSize, ec);
         return !ec;
       },
       "empty\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScopedTempDir folder;
    ASSERT_TRUE(folder.ok());
    ASSERT_TRUE(row.make(folder.Join("R7305K")));
    SetRecord(u"OLD", u"<OLD>", u"</OLD>");
    EXPECT_EQ(Read(FromUtf8(folder.path())), 0);
    EXPECT_EQ(LogText(), row.log);
    ExpectRecord(u"OLD", u"<OLD>", u"</OLD>");
  }
}

// Without the card's folder there is no identity file to read, least of all one at the file
// system's root, which is where the path would lead. An identity file is planted there
// when the test may (it is removed again) so that reading it would show.
TEST_F(DeviceIdentityTest, NoFolderIsAMissingFileNotTheRoot) {
  const std::string rootFile = "/R7305K";
  bool planted = false;
  if (!std::filesystem::exists(rootFile) && WriteFileBytes(rootFile, "ROOT\n")) planted = true;
  struct Cleanup {
    bool planted;
    const std::string& path;
    ~Cleanup() {
      std::error_code ec;
      if (planted) std::filesystem::remove(PathFromUtf8(path), ec);
    }
  } cleanup{planted, rootFile};
  if (!planted) std::printf("note: no identity file could be planted at the root; the log is still checked\n");

  SetRecord(u"OLD", u"<OLD>", u"</OLD>");
  EXPECT_EQ(Read(CString()), 0);
  EXPECT_EQ(LogText(), "can't open\n");
  ExpectRecord(u"OLD", u"<OLD>", u"</OLD>");
}

TEST_F(DeviceIdentityTest, RepeatedReadsGiveTheSameTags) {
  WriteIdentity("DEV02\n");
  // A folder given with its own trailing separator names the same file.
  for (const CString& folder : {Folder(), Folder() + u"\\", Folder() + u"/"}) {
    SCOPED_TRACE(ToUtf8(folder.str()));
    EXPECT_EQ(Read(folder), 1);
    ExpectRecord(u"DEV02", u"<DEV02>", u"</DEV02>");
  }
}

}  // namespace
