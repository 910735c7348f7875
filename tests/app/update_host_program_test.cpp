// The window program refuses a malformed host setting, and a folder argument that names
// no folder, before any window opens: with no display at all it still answers with exit
// status 2 and a message on standard error. --help and --version print without a window.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/window_program.h"
#include "tests/support/temp_dir.h"

using namespace window_program_test;


TEST(UpdateHost, ProgramRefusesAMalformedSettingWithStatusTwo) {
  for (const char* value : {"user@host", "host/path", "two words", "host:99999"}) {
    SCOPED_TRACE(value);
    Ended ended = RunWithoutDisplay({}, {{"TARVELLO_UPDATE_HOST", value}});
    EXPECT_EQ(ended.status, 2);
    EXPECT_EQ(ended.err.rfind("tarvello: TARVELLO_UPDATE_HOST: \"", 0), 0u) << ended.err;
    EXPECT_NE(ended.err.find("is not a plain host"), std::string::npos) << ended.err;
  }
}

// `tarvello FOLDER` runs in FOLDER; one that is not there ends it first of all.
TEST(StartupFolder, ProgramRefusesAFolderThatIsNotThereWithStatusTwo) {
  Ended ended = RunWithoutDisplay({"/nonexistent/card"});
  EXPECT_EQ(ended.status, 2);
  EXPECT_EQ(ended.err, "tarvello: /nonexistent/card: not a folder that can be entered\n");
  EXPECT_EQ(ended.out, "");
}

TEST(WindowProgram, HelpAndVersionPrintWithoutAWindow) {
  for (const char* option : {"--help", "-h"}) {
    SCOPED_TRACE(option);
    Ended ended = RunWithoutDisplay({option});
    EXPECT_EQ(ended.status, 0);
    EXPECT_EQ(ended.out.rfind("usage: tarvello [--host HOST[:PORT]] [--choose-folder] [FOLDER]\n", 0), 0u) << ended.out;
    EXPECT_EQ(ended.err, "");
  }
  for (const char* option : {"--version", "-V"}) {
    SCOPED_TRACE(option);
    Ended ended = RunWithoutDisplay({option});
    EXPECT_EQ(ended.status, 0);
    EXPECT_EQ(ended.out, std::string("tarvello " TARVELLO_VERSION "\nbuilt-in update host: ") +
                             TARVELLO_DEFAULT_UPDATE_HOST + "\nCopyright 2026 The Tarvello developers. MIT License.\n");
    EXPECT_EQ(ended.err, "");
  }
}

// A usage error is one line that names it, and where to look; nothing else is done.
TEST(WindowProgram, UsageErrorsNameTheirReason) {
  struct Row {
    std::vector<std::string> arguments;
    const char* reason;
  };
  const Row rows[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--firmware"}, "unknown option '--firmware' (the firmware update is tarvello-cli --firmware)"},
      {{"/a", "/b"}, "only one FOLDER may be given"},
      {{"--host"}, "--host needs a value: HOST or HOST:PORT"},
      {{"--host=a", "--host", "b"}, "--host given twice"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reason);
    Ended ended = RunWithoutDisplay(row.arguments);
    EXPECT_EQ(ended.status, 2);
    EXPECT_EQ(ended.err, std::string("tarvello: ") + row.reason + "\nTry 'tarvello --help' for more information.\n");
    EXPECT_EQ(ended.out, "");
  }
}

// The settings file beside the window program is read, as on a card that carries the
// program: a malformed one stops it before any window opens, naming the file.
TEST(WindowProgram, ReadsTheSettingsFileBesideItself) {
  ScopedTempDir card;
  const std::filesystem::path program = PathFromUtf8(TARVELLO_GUI_PATH);
  const std::string copy = card.Join(Utf8FromPath(program.filename()));
  std::filesystem::copy_file(program, PathFromUtf8(copy));
  const std::string settings = card.Join("tarvello.ini");
  ASSERT_TRUE(WriteFileBytes(settings, "# the update server\r\nhost = updates.example.net/upload\r\n"));
  Ended ended = RunWithoutDisplay({}, {}, copy);
  EXPECT_EQ(ended.status, 2);
  EXPECT_EQ(ended.err.rfind("tarvello: " + settings + ", line 2: \"updates.example.net/upload\" is not a plain host", 0),
            0u)
      << ended.err;
  EXPECT_EQ(ended.out, "");
}
