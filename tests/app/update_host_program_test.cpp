// The window program refuses a malformed host setting, and a folder argument that names
// no folder, before any window opens.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

// The program itself refuses a malformed setting before any window opens: with no display
// at all it still answers with exit status 2 and a message on standard error.
TEST(UpdateHost, ProgramRefusesAMalformedSettingWithStatusTwo) {
  for (const char* value : {"user@host", "host/path", "two words", "host:99999"}) {
    SCOPED_TRACE(value);
    std::string command = std::string("env -u DISPLAY QT_QPA_PLATFORM=none TARVELLO_UPDATE_HOST='") + value + "' " +
                          TARVELLO_GUI_PATH + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    std::array<char, 256> chunk;
    while (std::fgets(chunk.data(), static_cast<int>(chunk.size()), pipe) != nullptr) output += chunk.data();
    int status = pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(output.rfind("tarvello: TARVELLO_UPDATE_HOST: \"", 0), 0u) << output;
    EXPECT_NE(output.find("is not a plain host"), std::string::npos) << output;
  }
}

// `tarvello FOLDER` runs in FOLDER; one that is not there ends it with status 2 before any
// window opens (there is no display to open one on).
TEST(StartupFolder, ProgramRefusesAFolderThatIsNotThereWithStatusTwo) {
  std::string command =
      std::string("env -u DISPLAY QT_QPA_PLATFORM=none ") + TARVELLO_GUI_PATH + " /nonexistent/card 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  std::array<char, 256> chunk;
  while (std::fgets(chunk.data(), static_cast<int>(chunk.size()), pipe) != nullptr) output += chunk.data();
  int status = pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(output, "tarvello: /nonexistent/card: not a folder that can be entered\n");
}
