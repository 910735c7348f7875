// The update server's host setting.
#include "app/update_host.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/settings_file.h"
#include "tests/support/environment.h"
#include "tests/support/temp_dir.h"

// Each row pairs a value with the verdict IsPlainHost must give, for host names, ports, IPv6
// addresses in brackets and the malformed forms around them.
TEST(UpdateHost, AcceptsPlainHostsAndRefusesEverythingElse) {
  struct Row {
    const char* value;
    bool accepted;
  };
  // The rows fix the port range by its edges: "a-b.c1:65535" is accepted while "host:0" and
  // "host:65536" are refused, so only 1 to 65535 passes, and "host:" with no digits fails as well.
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
    // The error must be filled exactly when the value is refused, so a refusal without a reason
    // fails here just as a wrong verdict does above.
    EXPECT_EQ(error.empty(), row.accepted) << error;
  }
}

// ConfigureUpdateHost sets one host that ServerBaseUrl reads back, so each step depends on the one
// before, and the test ends by configuring again from a clean environment so that later tests meet
// the built-in host.
TEST(UpdateHost, BaseUrlComesFromTheDefaultOrTheEnvironment) {
  std::string error;
  // A host set in the shell that runs the tests would otherwise decide the first expectation.
  UnsetEnvironment("TARVELLO_UPDATE_HOST");
  // The test program's own folder and the user's may hold no settings file of their own.
  ScopedTempDir configuration;
  // The folder stays named until the end of the test, so every ConfigureUpdateHost call in between
  // finds no settings file of the user's.
  SetEnvironment("XDG_CONFIG_HOME", configuration.path().c_str());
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
  // With the environment cleared again the host returns to the built-in one before the argument is
  // tried.
  ASSERT_TRUE(ConfigureUpdateHost(&error));

  // The argument comes before the environment, and is checked the same way.
  SetEnvironment("TARVELLO_UPDATE_HOST", "127.0.0.1:8931");
  ASSERT_TRUE(ConfigureUpdateHost(std::string_view("[::1]:8080"), &error)) << error;
  EXPECT_EQ(ServerBaseUrl(), u"http://[::1]:8080/upload/");
  EXPECT_FALSE(ConfigureUpdateHost(std::string_view("user@host"), &error));
  // A refusal names its source first, "--host: " here as "TARVELLO_UPDATE_HOST" above.
  EXPECT_EQ(error.rfind("--host: \"user@host\" is not a plain host", 0), 0u) << error;
  EXPECT_EQ(ServerBaseUrl(), u"http://[::1]:8080/upload/");
  UnsetEnvironment("TARVELLO_UPDATE_HOST");
  UnsetEnvironment("XDG_CONFIG_HOME");
  // Both variables are cleared and the host configured afresh, leaving the built-in host for the
  // tests that follow in the same process.
  ASSERT_TRUE(ConfigureUpdateHost(&error));
}

// The sources in their order, each one checked as the others: the first that is set gives
// the host, and a refused value (or a broken settings file met on the way) stops there,
// named, instead of falling through to the next source.
TEST(UpdateHost, TheFirstSourceThatIsSetGivesTheHost) {
  ScopedTempDir folder;
  // Both settings files live under the one temporary folder, so each row can create or remove them
  // freely.
  const std::string beside = folder.Join("program/tarvello.ini");
  const std::string user = folder.Join("config/tarvello/tarvello.ini");
  struct Row {
    const char* name;
    std::optional<std::string> argument;
    std::optional<std::string> environment;
    const char* besideText;  // null: no file
    const char* userText;
    const char* host;   // the result, or null for a refusal
    std::string error;  // the start of the refusal
  };
  // The rows walk the order argument, environment, file beside the program, user's file, built-in
  // host, and show that a refusal or a broken file ends the search at that source.
  const Row rows[] = {
      {"the built-in host", std::nullopt, std::nullopt, nullptr, nullptr, "built.example", ""},
      {"the user's file", std::nullopt, std::nullopt, nullptr, "host = user.example:81\n", "user.example:81", ""},
      {"the file beside the program first", std::nullopt, std::nullopt, "host = beside.example\n",
       "host = user.example\n", "beside.example", ""},
      {"a file without a host line sets nothing", std::nullopt, std::nullopt, "# nothing yet\n",
       "host = user.example\n", "user.example", ""},
      {"the environment before the files", std::nullopt, "env.example", "host = beside.example\n", nullptr,
       "env.example", ""},
      {"the argument before everything", "arg.example:8080", "env.example", "host = beside.example\n", nullptr,
       "arg.example:8080", ""},
      {"a refused argument", "a b", "env.example", nullptr, nullptr, nullptr, "--host: \"a b\" is not a plain host"},
      {"a refused environment value", std::nullopt, "", nullptr, nullptr, nullptr,
       "TARVELLO_UPDATE_HOST: \"\" is not a plain host or host:port: it is empty"},
      {"a refused file value, with its line", std::nullopt, std::nullopt, "\n# the server\nhost = h/x\n",
       "host = user.example\n", nullptr, beside + ", line 3: \"h/x\" is not a plain host"},
      {"a malformed file does not fall through", std::nullopt, std::nullopt, "hots = beside.example\n",
       "host = user.example\n", nullptr, beside + ", line 1: unknown setting 'hots'"},
      {"a malformed file is not read when the environment is set", std::nullopt, "env.example", "garbage\n",
       nullptr, "env.example", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Both trees are removed before each row, so that a file written for an earlier row cannot
    // decide a later one.
    std::filesystem::remove_all(PathFromUtf8(folder.Join("program")));
    std::filesystem::remove_all(PathFromUtf8(folder.Join("config")));
    if (row.besideText != nullptr) {
      ASSERT_TRUE(WriteTreeFile(folder.path(), "program/tarvello.ini", row.besideText));
    }
    if (row.userText != nullptr) {
      ASSERT_TRUE(WriteTreeFile(folder.path(), "config/tarvello/tarvello.ini", row.userText));
    }
    HostSources sources;
    sources.argument = row.argument;
    sources.environment = row.environment;
    // The file beside the program is listed first, matching the row in which it wins over the
    // user's file.
    sources.settingsFiles = {FromUtf8(beside), FromUtf8(user)};
    sources.builtIn = "built.example";
    // A value no row expects, so that a refusal which still wrote the host shows up as a failure.
    std::string host = "untouched";
    std::string error;
    const bool resolved = ResolveUpdateHost(sources, &host, &error);
    if (row.host != nullptr) {
      EXPECT_TRUE(resolved) << error;
      EXPECT_EQ(host, row.host);
    } else {
      EXPECT_FALSE(resolved);
      EXPECT_EQ(host, "untouched");
      EXPECT_EQ(error.rfind(row.error, 0), 0u) << error;
    }
  }
  // A built-in host that is not plain is refused as well, named.
  HostSources builtIn;
  builtIn.builtIn = "bad host";
  std::string error;
  // Only the refusal and the start of its message are checked here; no host is wanted back.
  EXPECT_FALSE(ResolveUpdateHost(builtIn, nullptr, &error));
  EXPECT_EQ(error.rfind("the built-in update host: ", 0), 0u) << error;
}

// What the settings file may hold, as editors write it, and what makes it malformed.
TEST(SettingsFile, ReadsTheHostLineAndRefusesWhatItDoesNotKnow) {
  struct Row {
    const char* name;
    std::string text;
    SettingsFileRead result;
    const char* host;   // with Read: the value, or null for none
    const char* error;  // with Refused: the message after the path
  };
  // The reader checks the form of the file, not the host: "host = a b" and "host =" are read as
  // they stand and left for the plain-host check to refuse.
  const Row rows[] = {
      {"one line", "host = a.example:8080\n", SettingsFileRead::Read, "a.example:8080", nullptr},
      {"no blanks, no final line end", "host=a.example", SettingsFileRead::Read, "a.example", nullptr},
      {"Notepad: byte-order mark and CRLF", "\xEF\xBB\xBFhost = a.example\r\n", SettingsFileRead::Read,
       "a.example", nullptr},
      {"comments, blanks and tabs", "# the server\n; another comment\n\n\t host\t=\ta.example \t\n",
       SettingsFileRead::Read, "a.example", nullptr},
      {"empty", "", SettingsFileRead::Read, nullptr, nullptr},
      {"only comments", "# host = a.example\n", SettingsFileRead::Read, nullptr, nullptr},
      {"an empty value is given to the check", "host =\n", SettingsFileRead::Read, "", nullptr},
      {"a value is taken as it stands", "host = a b\n", SettingsFileRead::Read, "a b", nullptr},
      {"a key in another case", "Host = a.example\n", SettingsFileRead::Refused, nullptr,
       ", line 1: unknown setting 'Host' (the one setting is host)"},
      {"an unknown key", "host = a.example\nport = 80\n", SettingsFileRead::Refused, nullptr,
       ", line 2: unknown setting 'port' (the one setting is host)"},
      {"no '='", "a.example\n", SettingsFileRead::Refused, nullptr,
       ", line 1: not a setting (expected `host = HOST[:PORT]`)"},
      {"a section header", "[tarvello]\nhost = a.example\n", SettingsFileRead::Refused, nullptr,
       ", line 1: not a setting (expected `host = HOST[:PORT]`)"},
      {"twice", "host = a.example\n\nhost = b.example\n", SettingsFileRead::Refused, nullptr,
       ", line 3: host is set twice (also on line 1)"},
      {"a line too long", "# " + std::string(5000, 'x') + "\nhost = a.example\n", SettingsFileRead::Refused,
       nullptr, ", line 1: the line is too long"},
  };
  ScopedTempDir folder;
  // The same path is rewritten for each row, so every row reads only its own text.
  const std::string path = folder.Join("tarvello.ini");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(WriteFileBytes(path, row.text));
    std::optional<SettingsValue> host;
    std::string error;
    // The error is printed with a wrong outcome, so that an unexpected refusal shows its reason.
    EXPECT_EQ(ReadSettingsFile(FromUtf8(path), &host, &error), row.result) << error;
    if (row.result == SettingsFileRead::Read) {
      EXPECT_EQ(host.has_value(), row.host != nullptr);
      // Both sides are tested before the dereference, so a missing value fails the check above
      // instead of crashing here.
      if (host.has_value() && row.host != nullptr) {
        EXPECT_EQ(host->text, row.host);
      }
    } else {
      EXPECT_EQ(error, path + row.error);
    }
  }

  std::optional<SettingsValue> host;
  std::string error;
  // A missing file is Absent, not Read without a host; the resolver rows above show a source that
  // is not there being passed over.
  EXPECT_EQ(ReadSettingsFile(FromUtf8(folder.Join("missing.ini")), &host, &error), SettingsFileRead::Absent);
  // A folder in the file's place cannot be read: it is named, not taken for no file.
  ASSERT_TRUE(WriteTreeFile(folder.path(), "folder.ini/inside", "x"));
  EXPECT_EQ(ReadSettingsFile(FromUtf8(folder.Join("folder.ini")), &host, &error), SettingsFileRead::Refused);
  EXPECT_EQ(error.rfind(folder.Join("folder.ini") + ": cannot be read", 0), 0u) << error;
  // Neither the missing file nor the folder in a file's place put a value into host.
  EXPECT_FALSE(host.has_value());
}
