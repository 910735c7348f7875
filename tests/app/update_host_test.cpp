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
      // A bracketed host is a whole IPv6 address: eight groups of one to four hex digits,
      // or fewer with one "::" standing for the rest, the last two may be written as a
      // dotted IPv4 address.
      {"[1:2:3:4:5:6:7:8]", true},
      {"[::]", true},
      {"[::]:1", true},
      {"[1::]", true},
      {"[1:2:3:4:5:6:7::]", true},
      {"[::2:3:4:5:6:7:8]:8080", true},
      {"[FE80::aB:0000]", true},
      {"[::ffff:192.0.2.255]:8080", true},
      {"[1:2:3:4:5:6:0.0.0.0]", true},
      {"[::1.2.3.4]", true},
      {"[1:2:3]", false},
      {"[:::::]", false},
      {"[::1::1::1]:8080", false},
      {"[:::1]", false},
      {"[1::2::3]", false},
      {"[1:2:3:4:5:6:7]", false},
      {"[1:2:3:4:5:6:7:8:9]", false},
      {"[1:2:3:4:5:6:7:8::]", false},
      {"[::1:2:3:4:5:6:7:8]", false},
      {"[:1:2:3:4:5:6:7:8]", false},
      {"[1:2:3:4:5:6:7:8:]", false},
      {"[:1::2]", false},
      {"[1::2:]", false},
      {"[12345::1]", false},
      {"[1:2:3:4:5:6:7:1.2.3.4]", false},
      {"[1:2:3:4:5:1.2.3.4]", false},
      {"[::1.2.3]", false},
      {"[::1.2.3.4.5]", false},
      {"[::1.2.3.256]", false},
      {"[::1.2.3.04]", false},
      {"[::1..3.4]", false},
      {"[::1.2.3.4:5]", false},
      {"[1.2.3.4::]", false},
      {"[::1.2.3.4]:", false},
      {"[fe80::1%25eth0]", false},
      {"[fe80::1%eth0]:80", false},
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
