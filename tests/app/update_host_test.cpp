// The update server's host setting.
#include "app/update_host.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/environment.h"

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
  UnsetEnvironment("TARVELLO_UPDATE_HOST");
  ASSERT_TRUE(ConfigureUpdateHost(&error)) << error;
  EXPECT_EQ(ServerBaseUrl(), CString(u"http://") + FromUtf8(TARVELLO_DEFAULT_UPDATE_HOST) + u"/upload/");

  SetEnvironment("TARVELLO_UPDATE_HOST", "127.0.0.1:8931");
  ASSERT_TRUE(ConfigureUpdateHost(&error)) << error;
  EXPECT_EQ(ServerBaseUrl(), u"http://127.0.0.1:8931/upload/");

  // A refused value leaves the host as it was.
  SetEnvironment("TARVELLO_UPDATE_HOST", "evil.example/x?");
  EXPECT_FALSE(ConfigureUpdateHost(&error));
  EXPECT_NE(error.find("TARVELLO_UPDATE_HOST"), std::string::npos) << error;
  EXPECT_EQ(ServerBaseUrl(), u"http://127.0.0.1:8931/upload/");
  UnsetEnvironment("TARVELLO_UPDATE_HOST");
  ASSERT_TRUE(ConfigureUpdateHost(&error));
}
