// Where the WinHTTP transport's redirects lead (platform/net/http_redirect_win32.h): the
// standard resolution of a relative location, and the locations it refuses to follow.
#include <gtest/gtest.h>

#include <string>

#include "platform/net/http_redirect_win32.h"

namespace {

// Every location is resolved against one fixed base URL. A refused location must leave `target`
// exactly as it was.
TEST(RedirectTest, LocationIsResolvedAgainstTheRequestedUrl) {
  struct Row {
    const char* name;
    const char* location;
    const char* expected;  // nullptr: refused
  };
  // The base has port 8080 and folder /upload/TW/. A relative name resolves inside TW, a path
  // starting with "/" keeps the host and port, and "//host" keeps only the scheme.
  const char* const base = "http://127.0.0.1:8080/upload/TW/a.bin";
  // Dot segments, traced: from /upload/TW/, "./x/" gives /upload/TW/x/, the two ".." give
  // /upload/, then "y/./b.bin" gives /upload/y/b.bin. Refused rows are schemes other than http and
  // https, a missing or empty server, user info, and empty or blank text.
  const Row rows[] = {
      {"absolute", "http://other.example:81/x/y.bin", "http://other.example:81/x/y.bin"},
      {"to https", "https://127.0.0.1/upload/a.bin", "https://127.0.0.1/upload/a.bin"},
      {"scheme in upper case", "HTTP://127.0.0.1/a", "http://127.0.0.1/a"},
      {"same server, absolute path", "/files/b.bin?v=2", "http://127.0.0.1:8080/files/b.bin?v=2"},
      {"relative path", "b.bin", "http://127.0.0.1:8080/upload/TW/b.bin"},
      {"dot segments", "./x/../../y/./b.bin", "http://127.0.0.1:8080/upload/y/b.bin"},
      {"more parents than folders", "/../../b.bin", "http://127.0.0.1:8080/b.bin"},
      {"query only", "?v=3", "http://127.0.0.1:8080/upload/TW/a.bin?v=3"},
      {"fragment dropped", "b.bin#part", "http://127.0.0.1:8080/upload/TW/b.bin"},
      {"another server, same scheme", "//mirror.example:8081/a.bin", "http://mirror.example:8081/a.bin"},
      {"white space around", "  /b.bin\t", "http://127.0.0.1:8080/b.bin"},
      {"bytes that cannot stand in a URL", "/a b/caf\xc3\xa9\"<>.bin",
       "http://127.0.0.1:8080/a%20b/caf%C3%A9%22%3C%3E.bin"},
      {"escapes kept as sent", "/a%20b%2F.bin", "http://127.0.0.1:8080/a%20b%2F.bin"},
      {"server without a path", "http://other.example", "http://other.example/"},
      {"ftp", "ftp://127.0.0.1/a.bin", nullptr},
      {"local file", "file:///etc/passwd", nullptr},
      {"other scheme", "javascript:alert(1)", nullptr},
      {"scheme without a server", "http:b.bin", nullptr},
      {"empty server", "http:///a.bin", nullptr},
      {"user name", "http://user@127.0.0.1/a.bin", nullptr},
      {"empty", "", nullptr},
      {"white space only", "  ", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A sentinel that no resolution yields, so any write on a refused location shows up.
    std::string target = "<untouched>";
    // Arguments are the base, then the raw Location text, then the output.
    const bool resolved = winhttp::ResolveRedirect(base, row.location, &target);
    if (row.expected == nullptr) {
      EXPECT_FALSE(resolved);
      EXPECT_EQ(target, "<untouched>");
    } else {
      EXPECT_TRUE(resolved);
      EXPECT_EQ(target, row.expected);
    }
  }
}

}  // namespace
