// Whole update runs against nginx serving an update tree with hosting/nginx.conf.in, the
// configuration users are given: the log, the box, the card's files byte for byte and what
// nginx logged. Also what the configuration refuses to serve. nginx must be installed at
// /usr/sbin/nginx (scripts/setup installs it); without it these tests fail.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/update_host.h"
#include "download/download_worker.h"
#include "platform/ui/ui_platform.h"
#include "tests/support/dialog_fixture.h"
#include "tests/support/nginx_server.h"
#include "tests/support/sample_manifests.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;


// One line of the access log (the configuration's "tarvello" format).
struct Request {
  std::string method;
  std::string target;
  int status;
  long connection;
  long number;  // its number on that connection
};

// The lines of a log, without their line ends.
std::vector<std::string> Lines(const std::string& log) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    if (end > start) lines.push_back(log.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The requests of an access log; a line that does not parse gives a request with status 0.
std::vector<Request> ParseAccessLog(const std::string& log) {
  std::vector<Request> requests;
  for (const std::string& line : Lines(log)) {
    Request request{"", line, 0, -1, -1};
    size_t open = line.find('"');
    size_t close = open == std::string::npos ? open : line.find('"', open + 1);
    if (close != std::string::npos) {
      std::string quoted = line.substr(open + 1, close - open - 1);
      size_t space = quoted.find(' ');
      size_t last = quoted.rfind(' ');
      if (space != std::string::npos && last > space) {
        request.method = quoted.substr(0, space);
        request.target = quoted.substr(space + 1, last - space - 1);
      }
      if (std::sscanf(line.c_str() + close + 1, " %d %*d conn=%ld req=%ld", &request.status, &request.connection,
                      &request.number) != 3)
        request.status = 0;
    }
    requests.push_back(request);
  }
  return requests;
}

// Started by root, nginx's workers run as nobody: the tree must be readable by anyone.
void OpenTreeToAll(const std::string& root) {
  ::chmod(root.c_str(), 0755);
  for (const auto& entry : fs::recursive_directory_iterator(root))
    ::chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644);
}

// Every file below `root`, relative, sorted.
std::set<std::string> FilesBelow(const std::string& root) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (!entry.is_directory()) files.insert(fs::relative(entry.path(), root).string());
  return files;
}

// Bytes that show any change: every byte value (CR, LF and NUL among them), then a
// pseudo-random run, so that a large body spans many reads and sendfile() calls without
// repeating in step with them.
std::string BinaryBody(size_t size) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  uint32_t state = 12345;
  while (bytes.size() < size) {
    state = state * 1103515245u + 12345u;
    bytes.push_back(static_cast<char>(state >> 24));
  }
  bytes.resize(size);
  return bytes;
}

// nginx's answer to one request on a fresh connection: the status and the head (status
// line and headers). Status 0 when no answer came within 5 s.
struct Answer {
  int status = 0;
  std::string head;
};

Answer Ask(int port, const std::string& method, const std::string& target) {
  Answer answer;
  int fd = ConnectLoopback(port);
  if (fd < 0) return answer;
  timeval limit{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  if (method != "GET" && method != "HEAD") request += "Content-Length: 0\r\n";
  request += "\r\n";
  std::string reply;
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  answer.head = reply.substr(0, reply.find("\r\n\r\n"));
  if (reply.rfind("HTTP/1.1 ", 0) == 0 && reply.size() >= 12) answer.status = std::atoi(reply.c_str() + 9);
  return answer;
}

class NginxRunTest : public DialogFixture {
 protected:
  NginxRunTest() : nginx(tree.path()), inCard(card.path()) {}

  void SetUp() override {
    ASSERT_TRUE(tree.ok());
    ASSERT_TRUE(card.ok());
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    ASSERT_TRUE(inCard.ok());
    std::string error;
    ASSERT_TRUE(SetUpdateHost("127.0.0.1:" + std::to_string(nginx.Port()), &error)) << error;
    DialogFixture::SetUp();
  }

  static void Put(const std::string& root, const std::string& relative, const std::string& bytes) {
    ASSERT_TRUE(WriteTreeFile(root, relative, bytes)) << relative;
  }

  // Clicks a button the way the user does and waits (bounded) for the run to end. nginx's
  // workers must be able to read what the test put in the tree.
  void Click(int id) {
    OpenTreeToAll(tree.path());
    DialogFixture::Click(id);
  }

  // The card's file `relative` holds exactly `bytes` (reported by size, not by content).
  void ExpectOnCard(const std::string& relative, const std::string& bytes) {
    std::string got = ReadTreeFile(card.path(), relative);
    EXPECT_TRUE(got == bytes) << relative << ": " << got.size() << " bytes instead of " << bytes.size()
                              << (got == "<missing>" ? " (missing)" : " (different)");
  }

  // The access log once it holds `count` requests: nginx writes a line once the answer is
  // sent, which may be a moment after the tool has its last byte.
  std::vector<Request> Requests(size_t count) {
    auto end = Clock::now() + std::chrono::seconds(10);
    std::vector<Request> requests = ParseAccessLog(nginx.AccessLog());
    while (requests.size() < count && Clock::now() < end) {
      UiPlatform::WaitForEvents(20);
      requests = ParseAccessLog(nginx.AccessLog());
    }
    return requests;
  }

  // Every request was a GET answered 200, for `targets` (the manifest first; the files in
  // order when one is fetched at a time), and the files (every request after the
  // manifest's) went over at most `transfers` connections, each taking its requests one
  // after the other.
  void ExpectServed(const std::vector<std::string>& targets, int transfers = kTransfersPerRun) {
    std::vector<Request> requests = Requests(targets.size());
    std::vector<std::string> asked;
    for (const Request& request : requests) {
      asked.push_back(request.target);
      EXPECT_EQ(request.method, "GET") << request.target;
      EXPECT_EQ(request.status, 200) << request.target;
    }
    if (transfers == 1) {
      EXPECT_EQ(asked, targets);
    } else {
      ASSERT_FALSE(asked.empty());
      EXPECT_EQ(asked.front(), targets.front());
      EXPECT_EQ(std::multiset<std::string>(asked.begin(), asked.end()),
                std::multiset<std::string>(targets.begin(), targets.end()));
    }
    std::map<long, long> lastNumber;  // per connection of the files
    for (size_t i = 1; i < requests.size(); ++i) {
      auto [last, first] = lastNumber.try_emplace(requests[i].connection, requests[i].number);
      if (!first) {
        EXPECT_EQ(requests[i].number, ++last->second) << requests[i].target;
      }
    }
    EXPECT_LE(lastNumber.size(), static_cast<size_t>(transfers)) << "connections for the files";
    EXPECT_EQ(Lines(nginx.ErrorLog()), std::vector<std::string>{});
  }

  // A run of the most files a manifest holds, with `transfers` downloads at once.
  void FetchTheMostFiles(int transfers) {
    struct Transfers {
      explicit Transfers(int count) { SetTransfersPerRun(count); }
      ~Transfers() { SetTransfersPerRun(kTransfersPerRun); }
    } inFlight(transfers);
    std::string manifest = "<TW>\n<Total>49</Total>\n";
    std::vector<std::string> targets{"/upload/edog_config.ini"};
    std::set<std::string> onCard;
    for (int i = 1; i <= 49; ++i) {
      char name[24];
      std::snprintf(name, sizeof name, "f%02d.dat", i);
      manifest += std::string("<File>many:") + name + "</File>\n";
      Put(tree.path(), std::string("upload/TW/many/") + name, name + BinaryBody(static_cast<size_t>(i) * 100));
      targets.push_back(std::string("/upload/TW/many/") + name);
      onCard.insert(std::string("many/") + name);
    }
    Put(tree.path(), "upload/edog_config.ini", manifest + "</TW>\n");

    Click(IDC_DATA_BUTTON);

    EXPECT_EQ(boxes, std::vector<std::string>{"數據更新成功！"});
    EXPECT_EQ(FilesBelow(card.path()), onCard);
    for (int i = 1; i <= 49; ++i) {
      char name[24];
      std::snprintf(name, sizeof name, "f%02d.dat", i);
      ExpectOnCard(std::string("many/") + name, name + BinaryBody(static_cast<size_t>(i) * 100));
    }
    ExpectServed(targets, transfers);
  }

  ScopedTempDir tree;
  ScopedTempDir card;
  NginxServer nginx;
  ScopedCurrentDir inCard;
};

}  // namespace

TEST_F(NginxRunTest, DataUpdateOfTheWorkedExampleFillsTheCard) {
  const std::string readme = "read me\r\nsecond line\n";
  const std::string speed = BinaryBody(4096);
  const std::string north = BinaryBody(700 * 1024 + 17);
  Put(tree.path(), "upload/edog_config.ini", kWorkedExampleManifest);
  Put(tree.path(), "upload/TW/readme.txt", readme);
  Put(tree.path(), "upload/TW/data/speed.dat", speed);
  Put(tree.path(), "upload/TW/data/maps/north.dat", north);
  Put(card.path(), "data/speed.dat", "old speed");
  Put(card.path(), "edog4406.tmp", "left by an earlier run");

  Click(IDC_DATA_BUTTON);

  EXPECT_EQ(LogText(), kWorkedExampleRunLog);
  EXPECT_EQ(boxes, std::vector<std::string>{"數據更新成功！"});
  EXPECT_TRUE(ButtonsEnabled());
  ExpectOnCard("readme.txt", readme);
  ExpectOnCard("data/speed.dat", speed);
  ExpectOnCard("data/maps/north.dat", north);
  EXPECT_EQ(FilesBelow(card.path()), (std::set<std::string>{"data/maps/north.dat", "data/speed.dat", "readme.txt"}))
      << "the manifest copy and partial files are gone";
  ExpectServed({"/upload/edog_config.ini", "/upload/TW/readme.txt", "/upload/TW/data/speed.dat",
                "/upload/TW/data/maps/north.dat"});
}

TEST_F(NginxRunTest, FirmwareUpdateFetchesTheFilesOfTheDeviceNamedOnTheCard) {
  const std::string image = BinaryBody(300 * 1024);
  const std::string loader = BinaryBody(1000);
  Put(card.path(), "R7305K", "DEV02\r\n");
  Put(card.path(), "update.bin", "old image");
  Put(tree.path(), "upload/edog_firmware.ini",
      "<DEV01>\n<Total>1</Total>\n<File>dev01.bin</File>\n</DEV01>\n"
      "<DEV02>\n<Total>2</Total>\n<File>update.bin</File>\n<File>boot:loader.bin</File>\n</DEV02>\n");
  Put(tree.path(), "upload/update.bin", image);
  Put(tree.path(), "upload/boot/loader.bin", loader);

  Click(IDC_FIRMWARE_BUTTON);

  EXPECT_EQ(LogText(), std::string(kConnectingLine) +
                           ">>ConfigFileParse total: 2\r\n>>ConfigFileParse success!\r\n"
                           "MainDlg->fileCount 2\r\n>>DownloadAllFile success!\r\n>>DownloadAllFile success!\r\n"
                           ">>Firmware Download finished!\r\nPlease plug out the USB cable!\r\n");
  EXPECT_EQ(boxes, std::vector<std::string>{"程序下載成功"});
  EXPECT_TRUE(ButtonsEnabled());
  ExpectOnCard("update.bin", image);
  ExpectOnCard("boot/loader.bin", loader);
  EXPECT_EQ(FilesBelow(card.path()), (std::set<std::string>{"R7305K", "boot/loader.bin", "update.bin"}));
  ExpectServed({"/upload/edog_firmware.ini", "/upload/update.bin", "/upload/boot/loader.bin"});
}

// Fetched one at a time, the files go over one connection, one after the other; with
// several in flight, over that many connections at most.
TEST_F(NginxRunTest, AManifestOfTheMostFilesIsFetchedOverOneConnectionPerTransfer) {
  FetchTheMostFiles(kTransfersPerRun);
}

TEST_F(NginxRunTest, FetchedOneAtATimeTheMostFilesGoOverOneConnection) { FetchTheMostFiles(1); }

TEST_F(NginxRunTest, NamesWithSpacesAndAccentsReachTheCardIntact) {
  // The manifest is ISO 8859-1 text; the tree's files and the card's are named in UTF-8.
  Put(tree.path(), "upload/edog_config.ini",
      "<TW>\n<Total>1</Total>\n<File>my maps:caf\xE9 cr\xE8me \xBD.dat</File>\n</TW>\n");
  const std::string name = "my maps/caf\xC3\xA9 cr\xC3\xA8me \xC2\xBD.dat";
  Put(tree.path(), "upload/TW/" + name, "odd name");

  Click(IDC_DATA_BUTTON);

  EXPECT_EQ(boxes, std::vector<std::string>{"數據更新成功！"});
  EXPECT_NE(LogText().find(">>ConfigFileParse file folder: 1, name: caf\xC3\xA9 cr\xC3\xA8me \xC2\xBD.dat\r\n"),
            std::string::npos)
      << LogText();
  ExpectOnCard(name, "odd name");
  EXPECT_EQ(FilesBelow(card.path()), std::set<std::string>{name});
  ExpectServed({"/upload/edog_config.ini", "/upload/TW/my%20maps/caf%C3%A9%20cr%C3%A8me%20%C2%BD.dat"});
}

TEST(NginxConfigTest, ServesTheTreesFilesOnlyAndOnlyToRead) {
  ScopedTempDir tree;
  ScopedTempDir outside;
  ASSERT_TRUE(tree.ok());
  ASSERT_TRUE(outside.ok());
  ASSERT_TRUE(WriteTreeFile(tree.path(), "upload/TW/readme.txt", "read me"));
  ASSERT_TRUE(WriteTreeFile(tree.path(), "private.txt", "beside the update tree"));
  ASSERT_TRUE(WriteTreeFile(outside.path(), "secret.txt", "not for the web"));
  fs::create_symlink(outside.Join("secret.txt"), tree.Join("upload/TW/link.txt"));
  fs::create_directory_symlink(outside.path(), tree.Join("upload/TW/out"));
  // Readable by anyone, so that a refusal comes from the configuration, not from permissions.
  OpenTreeToAll(tree.path());
  OpenTreeToAll(outside.path());
  NginxServer nginx(tree.path());
  ASSERT_TRUE(nginx.ok()) << nginx.error();

  struct Row {
    const char* name;
    const char* method;
    const char* target;
    int status;
  };
  const Row rows[] = {
      {"a file", "GET", "/upload/TW/readme.txt", 200},
      {"a file's head", "HEAD", "/upload/TW/readme.txt", 200},
      {"a folder is not listed", "GET", "/upload/TW/", 403},
      {"a link to a file outside the tree", "GET", "/upload/TW/link.txt", 403},
      // Not followed as a folder, the link is no folder at all.
      {"a link to a folder outside the tree", "GET", "/upload/TW/out/secret.txt", 404},
      {"a file beside upload/", "GET", "/private.txt", 404},
      {"dot segments that end beside upload/", "GET", "/upload/%2e%2e/private.txt", 404},
      {"dot segments that climb out of the root", "GET", "/upload/../../etc/passwd", 400},
      {"PUT", "PUT", "/upload/TW/new.txt", 403},
      {"POST", "POST", "/upload/TW/readme.txt", 403},
      {"DELETE", "DELETE", "/upload/TW/readme.txt", 403},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Answer answer = Ask(nginx.Port(), row.method, row.target);
    EXPECT_EQ(answer.status, row.status) << answer.head;
    if (row.status == 200) {
      EXPECT_NE(answer.head.find("\r\nContent-Type: application/octet-stream\r\n"), std::string::npos) << answer.head;
      EXPECT_NE(answer.head.find("\r\nContent-Length: 7\r\n"), std::string::npos) << answer.head;
    }
  }
  EXPECT_EQ(ReadTreeFile(tree.path(), "upload/TW/readme.txt"), "read me");
  EXPECT_FALSE(fs::exists(tree.Join("upload/TW/new.txt")));
}
