// The update server's host setting.
#include "app/update_host.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

TEST(UpdateHost, AcceptsPlainHostsAndRefusesEverythingElse) {
  struct Row {
    const char* value;
    bool accepted;
  };
  const Row rows[] = {
      {"update.example.com", true},
      {"localhost", true},
      {"127.0.0.1:8080", true},
      {"[::1]:8080", true},
      {"[::1]", true},
      {"a-b.c1:65535", true},
      {"", false},
      {"host/path", false},
      {"host:80/upload", false},
      {"user@host", false},
      {"user:pass@host", false},
      {"my host", false},
      {" host", false},
      {"host:", false},
      {"host:0", false},
      {"host:65536", false},
      {"host:80x", false},
      {"host:-1", false},
      {"host?x=1", false},
      {"host#frag", false},
      {"-host", false},
      {"host..example", false},
      {"http://host", false},
      {"[::1", false},
      {"[::1]x", false},
      {"h\xc3\xa9st", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    std::string error;
    EXPECT_EQ(IsPlainHost(row.value, &error), row.accepted);
    EXPECT_EQ(error.empty(), row.accepted) << error;
  }
}

TEST(UpdateHost, BaseUrlComesFromTheDefaultOrTheEnvironment) {
  std::string error;
  unsetenv("TARVELLO_UPDATE_HOST");
  ASSERT_TRUE(ConfigureUpdateHost(&error)) << error;
  EXPECT_EQ(ServerBaseUrl(), CString(u"http://") + FromUtf8(TARVELLO_DEFAULT_UPDATE_HOST) + u"/upload/");

  setenv("TARVELLO_UPDATE_HOST", "127.0.0.1:8931", 1);
  ASSERT_TRUE(ConfigureUpdateHost(&error)) << error;
  EXPECT_EQ(ServerBaseUrl(), u"http://127.0.0.1:8931/upload/");

  // A refused value leaves the host as it was.
  setenv("TARVELLO_UPDATE_HOST", "evil.example/x?", 1);
  EXPECT_FALSE(ConfigureUpdateHost(&error));
  EXPECT_NE(error.find("TARVELLO_UPDATE_HOST"), std::string::npos) << error;
  EXPECT_EQ(ServerBaseUrl(), u"http://127.0.0.1:8931/upload/");
  unsetenv("TARVELLO_UPDATE_HOST");
  ASSERT_TRUE(ConfigureUpdateHost(&error));
}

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
