// tarvello-cli as a user runs it: standard output, standard error and exit status.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/cli/cli_fixture.h"

using namespace cli_test;

TEST_F(CliTest, DataUpdatePrintsTheLogAndTheBoxAndExitsZero) {
  Put(serverRoot.path(), "upload/edog_config.ini", "<TW>\n<Total>1</Total>\n<File>a:b.dat</File>\n</TW>\n");
  Put(serverRoot.path(), "upload/TW/a/b.dat", "bytes");
  Result r = RunCli(Host());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "Connecting to server, please waiting...\r\n"
            ">>ConfigFileParse total: 1\r\n<fileCount>: 1!\r\n"
            ">>ConfigFileParse file folder: a\r\n>>ConfigFileParse file folder: b.dat\r\n"
            ">>ConfigFileParse file folder: 1, name: b.dat\r\n>>ConfigFileParse success!\r\n"
            "MainDlg->fileCount 1\r\n>>DownloadAllFile success!\r\n"
            ">>Download finished!\r\nPlease plug out the USB cable!\r\n");
  EXPECT_EQ(r.err, "數據更新成功！\n");
  std::string bytes;
  EXPECT_TRUE(ReadFileBytes(card.Join("a/b.dat"), &bytes));
  EXPECT_EQ(bytes, "bytes");
}

// A folder given as the argument is the card, wherever the runner was started; a folder
// that is not there ends the run before anything is asked of the server.
TEST_F(CliTest, AFolderArgumentIsTheCard) {
  Put(serverRoot.path(), "upload/edog_config.ini", kOneFileManifest);
  Put(serverRoot.path(), "upload/TW/a/b.dat", "bytes");
  ScopedTempDir elsewhere;
  ChildOptions options = Runner({card.path()});
  options.directory = elsewhere.path();
  ChildProcess child(options);
  ASSERT_TRUE(child.ok());
  ASSERT_TRUE(child.WaitForExit(kEndsBy));
  EXPECT_EQ(child.ExitCode(), 0) << child.Describe() << child.err();
  EXPECT_EQ(ReadTreeFile(card.path(), "a/b.dat"), "bytes");
  EXPECT_EQ(FolderEntries(elsewhere.path()), std::set<std::string>{});
  const size_t asked = server.RequestTargets().size();

  for (const std::string& folder : {card.Join("missing"), card.Join("a/b.dat"), std::string()}) {
    SCOPED_TRACE(folder);
    Result refused = RunCli(Host(), {"--firmware", folder});
    EXPECT_EQ(refused.status, 2);
    // Named as given; an empty name as one.
    EXPECT_EQ(refused.err,
              "tarvello-cli: " + (folder.empty() ? std::string("''") : folder) + ": not a folder that can be entered\n");
    EXPECT_TRUE(refused.out.empty());
  }
  EXPECT_EQ(server.RequestTargets().size(), asked) << "a refused run asked the server";
}

TEST_F(CliTest, FailuresExitOneAndBadArgumentsTwo) {
  Result missing = RunCli(Host());
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "數據下載失敗，請重試！<1004>\n");

  Result noDevice = RunCli(Host(), {"--firmware"});
  EXPECT_EQ(noDevice.status, 1);
  EXPECT_EQ(noDevice.out, "Connecting to server, please waiting...\r\ncan't open\n>>SD card can't find the device name!\r\n");
  EXPECT_EQ(noDevice.err, "程序下載失敗，請重試！<2001>\n");

  Result badHost = RunCli("user@host");
  EXPECT_EQ(badHost.status, 2);
  EXPECT_EQ(badHost.err.rfind("tarvello-cli: TARVELLO_UPDATE_HOST: \"user@host\" is not a plain host", 0), 0u)
      << badHost.err;
}

// The conventions of a command-line program: --help and -h, --version and -V print and end
// the program; a usage error is one line naming it and a pointer to --help, and asks
// nothing of the server; `--` ends the options.
TEST_F(CliTest, HelpVersionAndUsageErrors) {
  for (const char* option : {"--help", "-h"}) {
    SCOPED_TRACE(option);
    Result help = RunCli(Host(), {option});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: tarvello-cli [--firmware] [--host HOST[:PORT]] [--verbose] [FOLDER]\n", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
  }
  for (const char* option : {"--version", "-V"}) {
    SCOPED_TRACE(option);
    Result version = RunCli(Host(), {option, "--bogus"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("tarvello-cli " TARVELLO_VERSION "\nbuilt-in update host: ", 0), 0u) << version.out;
    EXPECT_EQ(version.err, "");
  }

  struct Row {
    std::vector<std::string> arguments;
    const char* reason;
  };
  const Row rows[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"-x"}, "unknown option '-x'"},
      {{"--firmware", "--firmware"}, "--firmware given twice"},
      {{"one", "two"}, "only one FOLDER may be given"},
      {{"--", "one", "two"}, "only one FOLDER may be given"},
      {{"--host"}, "--host needs a value: HOST or HOST:PORT"},
      {{"--host", "a", "--host=b"}, "--host given twice"},
      {{"--choose-folder"}, "unknown option '--choose-folder'"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reason);
    Result refused = RunCli(Host(), row.arguments);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, std::string("tarvello-cli: ") + row.reason +
                               "\nTry 'tarvello-cli --help' for more information.\n");
    EXPECT_EQ(refused.out, "");
  }
  EXPECT_TRUE(server.RequestTargets().empty()) << "a refused run asked the server";

  // After `--` an argument that begins with '-' is the folder.
  Put(serverRoot.path(), "upload/edog_config.ini", kOneFileManifest);
  Put(serverRoot.path(), "upload/TW/a/b.dat", "bytes");
  Put(card.path(), "-card/R7305K", "DEV02\r\n");
  Result dashed = RunCli(Host(), {"--", "-card"});
  EXPECT_EQ(dashed.status, 0) << dashed.err;
  EXPECT_EQ(ReadTreeFile(card.path(), "-card/a/b.dat"), "bytes");
}

// The host from each of its sources, as a user sets it: `--host` before the environment,
// the settings file beside the program when neither is set; each refusal names its source.
TEST_F(CliTest, TheHostComesFromTheArgumentTheEnvironmentOrTheFileBesideTheProgram) {
  Put(serverRoot.path(), "upload/edog_config.ini", kOneFileManifest);
  Put(serverRoot.path(), "upload/TW/a/b.dat", "bytes");
  // A copy of the runner in a folder of its own, as on a card or in a user's tools folder.
  ScopedTempDir programFolder;
  const std::filesystem::path program = PathFromUtf8(TARVELLO_CLI_PATH);
  const std::string copy = programFolder.Join(Utf8FromPath(program.filename()));
  std::filesystem::copy_file(program, PathFromUtf8(copy));
  const std::string settings = programFolder.Join("tarvello.ini");
  const std::string nobody = "127.0.0.1:1";  // nothing listens there: a run against it fails

  struct Row {
    const char* name;
    std::vector<std::string> arguments;
    std::optional<std::string> environment;  // nullopt: not set
    std::optional<std::string> file;         // nullopt: no file
    int status;
    std::string err;  // the whole of it, or with status 2 its start
  };
  const Row rows[] = {
      {"--host before the environment", {"--host", Host()}, nobody, std::nullopt, 0, "數據更新成功！\n"},
      {"--host=", {"--host=" + Host()}, nobody, std::nullopt, 0, "數據更新成功！\n"},
      {"the environment before the file", {}, Host(), "host = 127.0.0.1:1\n", 0, "數據更新成功！\n"},
      {"the file beside the program", {}, std::nullopt, "# the update server\r\nhost = " + Host() + "\r\n", 0,
       "數據更新成功！\n"},
      {"the file is read only when it is needed", {"--host", Host()}, std::nullopt, "garbage\n", 0, "數據更新成功！\n"},
      {"a refused argument", {"--host", "a/b"}, Host(), std::nullopt, 2, "tarvello-cli: --host: \"a/b\" is not"},
      {"a refused file value", {}, std::nullopt, "host = a/b\n", 2,
       "tarvello-cli: " + settings + ", line 1: \"a/b\" is not a plain host"},
      {"a malformed file", {}, std::nullopt, "server = x\n", 2,
       "tarvello-cli: " + settings + ", line 1: unknown setting 'server' (the one setting is host)\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove(PathFromUtf8(settings));
    if (row.file.has_value()) {
      ASSERT_TRUE(WriteFileBytes(settings, *row.file));
    }
    ChildOptions options = Runner(row.arguments);
    options.program = copy;
    options.environment.erase(options.environment.begin());
    if (row.environment.has_value()) {
      options.environment.emplace_back("TARVELLO_UPDATE_HOST", *row.environment);
    } else {
      options.unsetEnvironment.push_back("TARVELLO_UPDATE_HOST");
    }
    ChildProcess child(options);
    ASSERT_TRUE(child.ok());
    ASSERT_TRUE(child.WaitForExit(kEndsBy));
    EXPECT_EQ(child.ExitCode(), row.status) << child.err();
    if (row.status == 2) {
      EXPECT_EQ(child.err().rfind(row.err, 0), 0u) << child.err();
      EXPECT_EQ(child.out(), "");
    } else {
      EXPECT_EQ(child.err(), row.err);
    }
  }
}

// Runs that reach the download worker end with its result: a file the server does not
// have fails the run (exit 1), a firmware update of every file succeeds (exit 0).
TEST_F(CliTest, RunsThatReachTheWorkerExitWithItsResult) {
  struct Row {
    const char* name;
    std::vector<std::string> arguments;
    const char* manifestPath;
    const char* manifest;
    const char* servedPath;  // the one listed file the server has, or null
    int status;
    const char* out;
    const char* err;
  };
  const Row rows[] = {
      {"data, the listed file missing", {}, "upload/edog_config.ini",
       "<TW>\n<Total>1</Total>\n<File>a:gone.dat</File>\n</TW>\n", nullptr, 1,
       "Connecting to server, please waiting...\r\n"
       ">>ConfigFileParse total: 1\r\n<fileCount>: 1!\r\n"
       ">>ConfigFileParse file folder: a\r\n>>ConfigFileParse file folder: gone.dat\r\n"
       ">>ConfigFileParse file folder: 1, name: gone.dat\r\n>>ConfigFileParse success!\r\n"
       "MainDlg->fileCount 1\r\n>>DownloadAllFile error!\r\n>>Download error!\r\n",
       "數據下載失敗，請重試！<1001>\n"},
      {"firmware, every file", {"--firmware"}, "upload/edog_firmware.ini",
       "<DEV02>\n<Total>1</Total>\n<File>update.bin</File>\n</DEV02>\n", "upload/update.bin", 0,
       "Connecting to server, please waiting...\r\n"
       ">>ConfigFileParse total: 1\r\n>>ConfigFileParse success!\r\n"
       "MainDlg->fileCount 1\r\n>>DownloadAllFile success!\r\n"
       ">>Firmware Download finished!\r\nPlease plug out the USB cable!\r\n",
       "程序下載成功\n"},
      {"firmware, the second file missing", {"--firmware"}, "upload/edog_firmware.ini",
       "<DEV02>\n<Total>2</Total>\n<File>update.bin</File>\n<File>boot:gone.bin</File>\n</DEV02>\n",
       "upload/update.bin", 1,
       "Connecting to server, please waiting...\r\n"
       ">>ConfigFileParse total: 2\r\n>>ConfigFileParse success!\r\n"
       "MainDlg->fileCount 2\r\n>>DownloadAllFile success!\r\n>>DownloadAllFile error!\r\n"
       ">>Firmware Download error!\r\n",
       "程序下載失敗，請重試！<2002>\n"},
  };
  Put(card.path(), "R7305K", "DEV02\r\n");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Put(serverRoot.path(), row.manifestPath, row.manifest);
    if (row.servedPath != nullptr) Put(serverRoot.path(), row.servedPath, "image");
    Result r = RunCli(Host(), row.arguments);
    EXPECT_EQ(r.status, row.status);
    EXPECT_EQ(r.out, row.out);
    EXPECT_EQ(r.err, row.err);
  }
}

// Nobody reads the log any more: the runner notices while the first file is stalled and it
// writes nothing, and stops the run as SIGPIPE would have stopped it (after the teardown it
// ends as such a program ends), instead of killing the runner half-way with the manifest copy
// left on the card or going on to put the files in place. Both files stay as they were.
TEST_F(CliTest, AClosedStandardOutputStopsTheRunAndEndsItBySigpipe) {
  Put(serverRoot.path(), "upload/edog_config.ini",
      "<TW>\n<Total>2</Total>\n<File>a:one.dat</File>\n<File>a:two.dat</File>\n</TW>\n");
  Put(serverRoot.path(), "upload/TW/a/one.dat", "the new first file");
  Put(serverRoot.path(), "upload/TW/a/two.dat", "the new second file");
  Put(card.path(), "a/one.dat", "old first");
  Put(card.path(), "a/two.dat", "old second");
  server.Fail("/upload/TW/a/one.dat", TestServer::Failure::Stall);
  server.Fail("/upload/TW/a/two.dat", TestServer::Failure::Stall);

  ChildProcess child(Runner());
  ASSERT_TRUE(child.ok());
  WaitForStall(child);
  child.CloseOutput();
  ASSERT_TRUE(child.WaitForExit(kEndsBy)) << "still running with its output closed";

  EXPECT_TRUE(EndedByBrokenOutput(child)) << child.Describe();
  EXPECT_EQ(ReadTreeFile(card.path(), "a/one.dat"), "old first");
  EXPECT_EQ(ReadTreeFile(card.path(), "a/two.dat"), "old second");
  EXPECT_EQ(RunTemporaries(card.path()), std::vector<std::string>{});
  EXPECT_EQ(child.err(), "");
}
