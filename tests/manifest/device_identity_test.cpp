// Reading the device name from the card's identity file: what is accepted, kept verbatim,
// refused, and what the record holds afterwards.
#include <gtest/gtest.h>

#include <string>

#include "platform/file_system.h"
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
