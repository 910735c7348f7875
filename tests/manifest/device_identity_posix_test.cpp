// The device identity reader where only POSIX systems go: a FIFO, and a link to an endless
// device, in the identity file's place.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "tests/support/dialog_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

class PosixDeviceIdentityTest : public DialogFixture {};

// Nothing in the identity file's place may hold the command up or fill the memory: a FIFO
// would block in open(), a device would be read forever.
TEST_F(PosixDeviceIdentityTest, WhatIsNoOrdinaryFileEndsLikeAMissingIdentityFile) {
  struct Row {
    const char* name;
    std::function<bool(const std::string& path)> make;
  };
  const Row rows[] = {
      {"FIFO", [](const std::string& path) { return ::mkfifo(path.c_str(), 0644) == 0; }},
      {"link to an endless device", [](const std::string& path) { return ::symlink("/dev/zero", path.c_str()) == 0; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScopedTempDir folder;
    ASSERT_TRUE(folder.ok());
    ASSERT_TRUE(row.make(folder.Join("R7305K")));
    dialog.deviceName = u"OLD";
    dialog.deviceBegin = u"<OLD>";
    dialog.deviceEnd = u"</OLD>";
    dialog.logEdit.SetWindowText(u"");
    EXPECT_EQ(dialog.ReadDeviceName(FromUtf8(folder.path())), 0);
    EXPECT_FALSE(dialog.deviceFile.IsOpen());
    EXPECT_EQ(LogText(), "can't open\n");
    EXPECT_EQ(dialog.deviceName.str(), u"OLD");
    EXPECT_EQ(dialog.deviceBegin.str(), u"<OLD>");
    EXPECT_EQ(dialog.deviceEnd.str(), u"</OLD>");
  }
}

}  // namespace
