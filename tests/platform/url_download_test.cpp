// The download service against the in-process test server, on every system.
#include "platform/net/url_download.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/cstring.h"
#include "platform/core/ui_thread.h"
#include "tests/platform/url_download_test.h"
#include "tests/support/dialog_fixture.h"
#include "tests/support/socket.h"
#include "tests/support/start_gate.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"

namespace {

using namespace url_download_test;

// Whether the system can name a file `name`: Windows refuses some characters in names.
bool SystemCanNameFile(std::string_view name) {
#ifdef _WIN32
  // Windows refuses a name holding any of these characters. The path test then serves nothing for
  // such a name and expects a not-found result, while still checking the request the server
  // received.
  return name.find_first_of("<>:\"|?*") == std::string_view::npos;
#else
  (void)name;
  // Other systems take every name here. The cast to void above only keeps the unused parameter
  // quiet on this branch.
  return true;
#endif
}

// Waits (at most `limit`) until `done` holds.
template <typename Predicate>
bool WaitFor(Predicate done, std::chrono::milliseconds limit) {
  // The deadline is fixed once on the steady clock, so the wait does not grow with the number of
  // polls.
  const auto deadline = Clock::now() + limit;
  // `done` is tested before the deadline, so a predicate that turns true just as time runs out
  // still yields true. Polling every 5 ms keeps the wait short without spinning.
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Set by a progress notification with bytes, read by the abort check.
std::atomic<bool> g_bytesArrived{false};
// The abort check takes no argument, so it reads this global, which the recording callback sets
// through its `bytesArrived` pointer.
bool AbortOnceBytesArrived() { return g_bytesArrived.load(); }

// Each row serves fresh bytes, sometimes puts older content at the card name first, and checks
// that the fetch replaces the whole file. The folder must hold exactly the names fetched so far,
// so no temporary may be left behind.
TEST_F(DownloadTest, FetchesWholeFileInPlaceOfTheOlderOne) {
  struct Row {
    const char* name;
    size_t size;
    bool olderFile;
  };
  const Row rows[] = {
      {"empty file", 0, true},
      {"small file, none before", 1000, false},
      {"3 MiB file", 3 * kMiB, true},
  };
  std::set<std::string> expected;
  // One counter gives each row both its own name and its own bytes: the rows become file1.bin with
  // Pattern(0, 1), file2.bin with 1000 bytes and file3.bin with 3 MiB.
  unsigned seed = 1;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string name = std::string("file") + std::to_string(seed) + ".bin";
    const std::string bytes = Pattern(row.size, seed++);
    ASSERT_TRUE(env.Serve("/upload/" + name, bytes));
    if (row.olderFile) {
      ASSERT_TRUE(WriteFileBytes(env.card.Join(name), "older content"));
    }
    expected.insert(name);

    EXPECT_EQ(env.FetchPath("/upload/" + name, name), S_OK);
    // The bytes are compared with == rather than EXPECT_EQ, so a mismatch does not print up to 3
    // MiB of bytes.
    EXPECT_TRUE(env.CardFile(name) == bytes) << "the file's bytes differ";
    // `expected` grows by one name per row, so every earlier file must still be there and nothing
    // else.
    EXPECT_EQ(FolderEntries(env.card.path()), expected);
  }
}

// Every row writes the older file first. It then checks the HRESULT the failure maps to, that the
// older bytes survive, and that no other entry appears in the card folder.
TEST_F(DownloadTest, FailedAnswerLeavesTheOlderFileAlone) {
  // The ftp redirect points at this same host and port, so only its scheme differs from an
  // accepted URL.
  const std::string port = std::to_string(env.server.Port());
  struct Row {
    const char* name;
    std::string path;
    bool served;  // a file stands at `path`
    std::optional<Failure> failure;
    std::string location;
    HRESULT expected;
  };
  const Row rows[] = {
      {"no such file", "/upload/none.bin", false, std::nullopt, "", INET_E_RESOURCE_NOT_FOUND},
      {"404", "/upload/404.bin", true, Failure::NotFound, "", INET_E_RESOURCE_NOT_FOUND},
      {"500", "/upload/500.bin", true, Failure::ServerError, "", INET_E_DOWNLOAD_FAILURE},
      {"short body", "/upload/short.bin", true, Failure::ShortBody, "", INET_E_DOWNLOAD_FAILURE},
      {"redirect to ftp", "/upload/ftp.bin", true, Failure::Redirect,
       "ftp://127.0.0.1:" + port + "/upload/ftp.bin", INET_E_DOWNLOAD_FAILURE},
      {"redirect to a local file", "/upload/file.bin", true, Failure::Redirect, "file:///etc/passwd",
       INET_E_DOWNLOAD_FAILURE},
      {"endless redirects", "/upload/loop.bin", true, Failure::Redirect, "/upload/loop.bin",
       INET_E_DOWNLOAD_FAILURE},
  };
  // Every row reuses "target.bin" and rewrites it with these bytes, so each row starts from the
  // same older file.
  const std::string older = "older content that must survive";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.served) {
      // A real 256 KiB body stands behind each served row, so the failure is the only reason the
      // fetch can fail.
      ASSERT_TRUE(env.Serve(row.path, Pattern(256 * 1024, 7)));
    }
    // Rows without a failure rely on the file not being served at all. The redirect rows pass
    // their Location through `location`; the last one points at itself.
    if (row.failure) env.server.Fail(row.path, *row.failure, row.location);
    ASSERT_TRUE(WriteFileBytes(env.card.Join("target.bin"), older));

    EXPECT_EQ(env.FetchPath(row.path, "target.bin"), row.expected);
    EXPECT_EQ(env.CardFile("target.bin"), older);
    EXPECT_EQ(FolderEntries(env.card.path()), std::set<std::string>{"target.bin"});
  }
}

// One redirect carries an absolute Location built from the server's own URL, the other a path
// relative to the server. Both must end at the same served file.
TEST_F(DownloadTest, FollowsRedirectToAnotherServedFile) {
  const std::string bytes = Pattern(5000, 3);
  ASSERT_TRUE(env.Serve("/upload/new.bin", bytes));
  env.server.Fail("/upload/absolute.bin", Failure::Redirect, env.server.Url("/upload/new.bin"));
  env.server.Fail("/upload/relative.bin", Failure::Redirect, "/upload/new.bin");
  for (const char* from : {"/upload/absolute.bin", "/upload/relative.bin"}) {
    SCOPED_TRACE(from);
    ASSERT_TRUE(WriteFileBytes(env.card.Join("new.bin"), "older"));
    EXPECT_EQ(env.FetchPath(from, "new.bin"), S_OK);
    EXPECT_TRUE(env.CardFile("new.bin") == bytes);
    EXPECT_EQ(FolderEntries(env.card.path()), std::set<std::string>{"new.bin"});
  }
  // The server logs targets in order. Each redirect must be followed by exactly one request for
  // the target, and nothing else may be asked for.
  EXPECT_EQ(env.server.RequestTargets(),
            (std::vector<std::string>{"/upload/absolute.bin", "/upload/new.bin", "/upload/relative.bin",
                                      "/upload/new.bin"}));
}

TEST_F(DownloadTest, UnreachableServerCannotConnect) {
  // A port with nothing listening on it; a value of zero or below means none was found, and the
  // test stops there.
  const int port = test_socket::ClosedLoopbackPort();
  ASSERT_GT(port, 0);
  const auto start = Clock::now();
  EXPECT_EQ(env.Fetch(FromUtf8("http://127.0.0.1:" + std::to_string(port) + "/upload/a.bin"), "a.bin"),
            INET_E_CANNOT_CONNECT);
  // A refused connection fails at once, not when the connection time limit runs out.
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kDefaultConnectMs / 2));
  // Nothing was written, not even a temporary.
  EXPECT_TRUE(FolderEntries(env.card.path()).empty());
}

TEST_F(DownloadTest, StalledTransferTimesOut) {
  // The connect limit is 2000 ms and the stall limit 300 ms, so the stalled body ends the fetch
  // within a fraction of a second.
  SetDownloadTimeouts(2000, 300);
  ASSERT_TRUE(env.Serve("/upload/slow.bin", Pattern(128 * 1024, 4)));
  // The server holds the transfer without sending the rest of the body.
  env.server.Fail("/upload/slow.bin", Failure::Stall);
  ASSERT_TRUE(WriteFileBytes(env.card.Join("slow.bin"), "older"));

  EXPECT_EQ(env.FetchPath("/upload/slow.bin", "slow.bin"), INET_E_CONNECTION_TIMEOUT);
  EXPECT_EQ(env.CardFile("slow.bin"), "older");
  EXPECT_EQ(FolderEntries(env.card.path()), std::set<std::string>{"slow.bin"});
}

// The server crashes while a file is on its way: the connection is reset.
TEST_F(DownloadTest, ServerGoingDownMidFileFailsAtOnce) {
  ASSERT_TRUE(env.Serve("/upload/big.bin", Pattern(256 * 1024, 12)));
  env.server.Fail("/upload/big.bin", Failure::Stall);
  ASSERT_TRUE(WriteFileBytes(env.card.Join("big.bin"), "older"));

  // `result` is written by the worker and read only after join, which orders the write before the
  // read.
  HRESULT result = S_OK;
  std::thread worker([&] { result = env.FetchPath("/upload/big.bin", "big.bin"); });
  // The wait lets Stop land in the middle of the transfer rather than before the request has
  // arrived.
  EXPECT_TRUE(WaitFor([&] { return env.server.StalledCount() == 1; }, std::chrono::seconds(10)));
  const auto stopped = Clock::now();
  env.server.Stop();
  worker.join();

  EXPECT_EQ(result, INET_E_DOWNLOAD_FAILURE);
  // Not at the stall limit (30 s): the reset itself ends the download.
  EXPECT_LT(Clock::now() - stopped, std::chrono::seconds(5));
  EXPECT_EQ(env.CardFile("big.bin"), "older");
  EXPECT_EQ(FolderEntries(env.card.path()), std::set<std::string>{"big.bin"});
  // Nothing listens after Stop, so a new fetch cannot connect, even to a port it used a moment
  // ago.
  EXPECT_EQ(env.FetchPath("/upload/big.bin", "big.bin"), INET_E_CANNOT_CONNECT);
}

TEST_F(DownloadTest, AbortCheckStopsTransferMidFile) {
  // The global outlives each test, so it is cleared before the callback can set it. TearDown
  // removes the abort check again.
  g_bytesArrived = false;
  SetDownloadAbortCheck(&AbortOnceBytesArrived);
  ASSERT_TRUE(env.Serve("/upload/big.bin", Pattern(256 * 1024, 5)));
  env.server.Fail("/upload/big.bin", Failure::Stall);
  ASSERT_TRUE(WriteFileBytes(env.card.Join("big.bin"), "older"));
  RecordingCallback progress;
  // The first notification with progress above zero sets the flag, and the abort check then
  // reports true.
  progress.bytesArrived = &g_bytesArrived;

  // The stall limit (30 s) is far away: only the abort check can end this quickly.
  EXPECT_EQ(env.FetchPath("/upload/big.bin", "big.bin", &progress), E_ABORT);
  // The flag confirms the abort came after bytes had arrived, that is, in the middle of the file.
  EXPECT_TRUE(g_bytesArrived.load());
  EXPECT_EQ(env.CardFile("big.bin"), "older");
  EXPECT_EQ(FolderEntries(env.card.path()), std::set<std::string>{"big.bin"});
}

// A process killed mid-file cannot remove its temporary; the next write of the same file
// does, and leaves every other name alone.
TEST_F(DownloadTest, WritingAFileRemovesTheTemporariesAnEarlierKilledWriteLeft) {
  ASSERT_TRUE(env.Serve("/upload/map.dat", "new map"));
  // Stale names are hidden with a leading dot, carry the target's name, six characters like those
  // in "Ab3xYz" or "000000", and end in ".part". Each kept name below breaks exactly one of these
  // rules.
  const std::set<std::string> stale = {".map.dat.Ab3xYz.part", ".map.dat.000000.part"};
  const std::set<std::string> kept = {
      "map.dat.Ab3xYz.part",        // not hidden
      ".map.dat.Ab3xY.part",        // five characters
      ".map.dat.Ab3x-z.part",       // not from the alphabet of the random part
      ".map.dat.Ab3xYz.partial",    // another suffix
      ".other.dat.Ab3xYz.part",     // another file's
      ".map.dat.Ab3xYz.part.keep",  // the user's own
  };
  std::set<std::string> expected = {"map.dat"};
  // Both sets are written through pointers in one loop, each file with the same filler bytes.
  for (const std::set<std::string>* names : {&stale, &kept}) {
    for (const std::string& name : *names) ASSERT_TRUE(WriteFileBytes(env.card.Join(name), "left over"));
  }
  // After the write, the folder must hold the fetched file and every kept name, and none of the
  // stale ones.
  expected.insert(kept.begin(), kept.end());

  EXPECT_EQ(env.FetchPath("/upload/map.dat", "map.dat"), S_OK);
  EXPECT_EQ(env.CardFile("map.dat"), "new map");
  EXPECT_EQ(FolderEntries(env.card.path()), expected);
}

// Each row compares the request target the server logged with the expected form. Backslashes
// become slashes, runs of separators collapse, and reserved and non-ASCII characters are
// percent-encoded (é as UTF-8 C3 A9, giving %C3%A9).
TEST_F(DownloadTest, PathIsNormalisedAndPercentEncoded) {
  struct Row {
    const char* name;
    std::u16string scheme;
    std::u16string path;
    std::string target;  // as the server must receive it
    std::string file;    // the served file it names
  };
  const std::vector<Row> rows = {
      {"backslashes", u"http", u"/upload/\\boot\\loader.bin", "/upload/boot/loader.bin",
       "upload/boot/loader.bin"},
      {"runs of separators", u"http", u"//upload//\\TW\\\\/a.dat", "/upload/TW/a.dat", "upload/TW/a.dat"},
      {"space and question mark", u"http", u"/upload/TW\\a\\b c?.dat", "/upload/TW/a/b%20c%3F.dat",
       "upload/TW/a/b c?.dat"},
      {"characters that end a path", u"http", u"/upload/a b?#%.dat", "/upload/a%20b%3F%23%25.dat",
       "upload/a b?#%.dat"},
      {"query characters", u"http", u"/upload/x+y=z&w;v.dat", "/upload/x%2By%3Dz%26w%3Bv.dat",
       "upload/x+y=z&w;v.dat"},
      {"non-ASCII as UTF-8", u"http", u"/upload/café.dat", "/upload/caf%C3%A9.dat", "upload/café.dat"},
      {"unreserved kept", u"http", u"/upload/Az09-._~.dat", "/upload/Az09-._~.dat", "upload/Az09-._~.dat"},
      {"upper-case scheme", u"HTTP", u"/upload/plain.dat", "/upload/plain.dat", "upload/plain.dat"},
  };
  // Each row's URL is scheme, "://", this authority and the row's raw path.
  const std::u16string authority = FromUtf8("127.0.0.1:" + std::to_string(env.server.Port())).str();
  unsigned seed = 10;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string bytes = Pattern(100, seed++);
    // A name the system cannot hold is not served: the request must still be exact.
    const bool served = SystemCanNameFile(row.file);
    if (served) {
      ASSERT_TRUE(env.Serve("/" + row.file, bytes));
    }
    // The count before the fetch lets the check below require exactly one new request, with no
    // retry and no redirect.
    const size_t before = env.server.RequestTargets().size();

    // The upper-case scheme row shows that the scheme is matched without regard to case.
    EXPECT_EQ(env.Fetch(CString(row.scheme + u"://" + authority + row.path), "out.dat"),
              served ? S_OK : INET_E_RESOURCE_NOT_FOUND);
    const std::vector<std::string> targets = env.server.RequestTargets();
    ASSERT_EQ(targets.size(), before + 1);
    EXPECT_EQ(targets.back(), row.target);
    if (served) {
      EXPECT_TRUE(env.CardFile("out.dat") == bytes);
    }
  }
}

// Every row must be refused before any request is sent and before anything is written to the card.
TEST_F(DownloadTest, RefusedRequestReachesNeitherServerNorCard) {
  const std::u16string port = FromUtf8(std::to_string(env.server.Port())).str();
  const std::u16string authority = u"127.0.0.1:" + port;
  ASSERT_TRUE(env.Serve("/upload/a.bin", "content"));
  struct Row {
    const char* name;
    std::u16string url;
    CString localPath;
    HRESULT expected;
  };
  // This destination is valid, so every row except the last fails on its URL alone.
  const CString local = env.LocalPath("a.bin");
  const std::vector<Row> rows = {
      {"ftp scheme", u"ftp://" + authority + u"/upload/a.bin", local, INET_E_INVALID_URL},
      {"file scheme", u"file:///etc/passwd", local, INET_E_INVALID_URL},
      {"no scheme", authority + u"/upload/a.bin", local, INET_E_INVALID_URL},
      {"user name in authority", u"http://user@" + authority + u"/upload/a.bin", local, INET_E_INVALID_URL},
      {"space in authority", u"http://127.0.0.1 :" + port + u"/upload/a.bin", local, INET_E_INVALID_URL},
      {"backslash in authority", u"http://" + authority + u"\\upload/a.bin", local, INET_E_INVALID_URL},
      {"empty authority", u"http:///upload/a.bin", local, INET_E_INVALID_URL},
      {"lone surrogate in path", u"http://" + authority + u"/upload/a\xD800.bin", local, INET_E_INVALID_URL},
      {"missing destination folder", u"http://" + authority + u"/upload/a.bin",
       FromUtf8(env.card.path()) + u"\\missing\\a.bin", STG_E_WRITEFAULT},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(URLDownloadToFileW(nullptr, row.url.c_str(), row.localPath, 0, nullptr), row.expected);
    EXPECT_TRUE(FolderEntries(env.card.path()).empty());
  }
  // Checked after all the rows: not even the row with a valid URL reached the server.
  EXPECT_TRUE(env.server.RequestTargets().empty());
}

// Each call breaks exactly one argument: a non-null first object, a nonzero reserved value, a null
// URL or a null local path.
TEST_F(DownloadTest, BadArgumentsAreRefused) {
  RecordingCallback someObject;
  const std::string url = env.server.Url("/upload/a.bin");
  ASSERT_TRUE(env.Serve("/upload/a.bin", "content"));
  const CString wideUrl = FromUtf8(url);
  const CString local = env.LocalPath("a.bin");
  EXPECT_EQ(URLDownloadToFileW(&someObject, wideUrl, local, 0, nullptr), E_INVALIDARG);
  EXPECT_EQ(URLDownloadToFileW(nullptr, wideUrl, local, 1, nullptr), E_INVALIDARG);
  EXPECT_EQ(URLDownloadToFileW(nullptr, nullptr, local, 0, nullptr), E_INVALIDARG);
  EXPECT_EQ(URLDownloadToFileW(nullptr, wideUrl, nullptr, 0, nullptr), E_INVALIDARG);
  EXPECT_TRUE(FolderEntries(env.card.path()).empty());
  EXPECT_TRUE(env.server.RequestTargets().empty());
  // An object passed in the first argument receives no notifications.
  EXPECT_TRUE(someObject.notifications.empty());
}

// The thread's connection is in the middle of a transfer while its callback runs.
TEST_F(DownloadTest, DownloadStartedFromTheCallbackIsRefused) {
  // 1 MiB served with 20 ms pauses gives several DOWNLOADINGDATA notifications, each a chance to
  // start the inner download.
  const std::string bytes = Pattern(kMiB, 11);
  ASSERT_TRUE(env.Serve("/upload/outer.bin", bytes));
  ASSERT_TRUE(env.Serve("/upload/inner.bin", "inner"));
  env.server.ServeSlowly("/upload/outer.bin", std::chrono::milliseconds(20));
  std::vector<HRESULT> inner;
  RecordingCallback progress;
  progress.whileDownloading = [&] {
    // Only the first notification starts the inner fetch, so exactly one result is recorded.
    if (inner.empty()) inner.push_back(env.FetchPath("/upload/inner.bin", "inner.bin"));
  };

  EXPECT_EQ(env.FetchPath("/upload/outer.bin", "outer.bin", &progress), S_OK);
  EXPECT_EQ(inner, std::vector<HRESULT>{E_FAIL});
  EXPECT_TRUE(env.CardFile("outer.bin") == bytes);
  EXPECT_EQ(FolderEntries(env.card.path()), std::set<std::string>{"outer.bin"});
  // The refused inner download never reached the server; only the outer file was requested.
  EXPECT_EQ(env.server.RequestTargets(), std::vector<std::string>{"/upload/outer.bin"});
}

TEST_F(DownloadTest, ProgressIsThrottledAndEndsWithTheWholeSize) {
  // 32 pieces 40 ms apart: many chances to notify, and pauses far shorter than the stall
  // limit, which a live transfer must never hit however long it takes in all.
  SetDownloadTimeouts(2000, 600);
  const std::string bytes = Pattern(kMiB, 8);
  ASSERT_TRUE(env.Serve("/upload/big.bin", bytes));
  // The 40 ms pauses stay far below the 600 ms stall limit set above, so the transfer must never
  // time out.
  env.server.ServeSlowly("/upload/big.bin", std::chrono::milliseconds(40));
  RecordingCallback progress;
  const auto start = Clock::now();
  EXPECT_EQ(env.FetchPath("/upload/big.bin", "big.bin", &progress), S_OK);
  const auto elapsed = Clock::now() - start;
  // Any notification delivered after this point would record `afterReturn` as true.
  progress.returned = true;
  EXPECT_TRUE(env.CardFile("big.bin") == bytes);

  const auto& seen = progress.notifications;
  ASSERT_GE(seen.size(), 1u);
  // At most one notification per 100 ms, plus the first and some slack. For example, 1350 ms
  // elapsed gives 13 intervals and allows at most 16 notifications.
  const auto intervals = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() / 100;
  EXPECT_LE(static_cast<long long>(seen.size()), 1 + intervals + 2);
  EXPECT_EQ(seen.back().progress, bytes.size());
  EXPECT_EQ(seen.back().progressMax, bytes.size());
  EXPECT_EQ(seen.back().status, BINDSTATUS_ENDDOWNLOADDATA);
  ULONG previous = 0;
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    // Every notification arrives on the calling thread.
    EXPECT_EQ(seen[i].thread, std::this_thread::get_id());
    EXPECT_FALSE(seen[i].afterReturn);
    EXPECT_FALSE(seen[i].hasText);
    // Progress never goes backwards.
    EXPECT_GE(seen[i].progress, previous);
    previous = seen[i].progress;
    // Every notification except the last reports data on its way; only the last one reports the
    // end of the download.
    if (i + 1 < seen.size()) {
      EXPECT_EQ(seen[i].status, BINDSTATUS_DOWNLOADINGDATA);
      EXPECT_EQ(seen[i].progressMax, bytes.size());  // the Content-Length
    }
  }
}

// The rows run in order, and the second depends on the idle connection the first leaves behind.
TEST_F(DownloadTest, NextDownloadOnAnyThreadReusesTheConnection) {
  ASSERT_TRUE(env.Serve("/upload/one.bin", Pattern(2000, 1)));
  ASSERT_TRUE(env.Serve("/upload/two.bin", Pattern(3000, 2)));
  struct Row {
    const char* name;
    bool ownThread;
    int connections;  // opened for the two downloads
  };
  const Row rows[] = {
      {"this thread", false, 1},
      // The idle connection that this thread left is the process's.
      {"a new thread", true, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Connections are counted from before each row, so the first row's connection is not charged
    // to the second.
    const int connectionsBefore = env.server.ConnectionCount();
    // Both results start as E_FAIL, so a download that never ran fails the checks below.
    HRESULT results[2] = {E_FAIL, E_FAIL};
    auto fetchBoth = [&] {
      results[0] = env.FetchPath("/upload/one.bin", "one.bin");
      results[1] = env.FetchPath("/upload/two.bin", "two.bin");
    };
    if (row.ownThread) {
      std::thread worker(fetchBoth);
      worker.join();
    } else {
      fetchBoth();
    }
    EXPECT_EQ(results[0], S_OK);
    EXPECT_EQ(results[1], S_OK);
    const int opened = env.server.ConnectionCount() - connectionsBefore;
    // On this thread the second download reuses the first's connection, so one connection opens. A
    // new thread then opens none.
    EXPECT_EQ(opened, row.connections);
  }
}

TEST_F(DownloadTest, ThreadsDownloadSideBySideOnTheirOwnConnections) {
  constexpr int kThreads = 3;
  std::vector<std::string> contents;
  for (int i = 0; i < 2 * kThreads; ++i) {
    const std::string path = "/upload/f" + std::to_string(i) + ".bin";
    contents.push_back(Pattern(200 * 1024, 20 + i));
    ASSERT_TRUE(env.Serve(path, contents.back()));
    // Each thread's first file takes a while (7 pieces 50 ms apart), so the threads'
    // first downloads surely overlap, and no thread can find another's connection idle.
    if (i % 2 == 0) env.server.ServeSlowly(path, std::chrono::milliseconds(50));
  }
  std::vector<HRESULT> results(2 * kThreads, E_FAIL);
  std::vector<std::thread> workers;
  // A false return from ArriveAndWait counts as a late start and fails the check after the joins.
  StartGate allStarted(kThreads);
  std::atomic<int> lateStarts{0};
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value, because the loop variable changes while the threads run.
    workers.emplace_back([&, t] {
      if (!allStarted.ArriveAndWait()) ++lateStarts;
      for (int i = 2 * t; i < 2 * t + 2; ++i) {
        const std::string name = "f" + std::to_string(i) + ".bin";
        // Each thread writes only its own two slots, 2t and 2t+1, so `results` needs no lock.
        results[i] = env.FetchPath("/upload/" + name, name);
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(lateStarts.load(), 0) << "the threads did not all start in time";
  std::set<std::string> expected;
  for (int i = 0; i < 2 * kThreads; ++i) {
    SCOPED_TRACE(i);
    const std::string name = "f" + std::to_string(i) + ".bin";
    expected.insert(name);
    EXPECT_EQ(results[i], S_OK);
    EXPECT_TRUE(env.CardFile(name) == contents[i]);
  }
  EXPECT_EQ(FolderEntries(env.card.path()), expected);
  // Three connections in all: each thread opens one and reuses it for its second file.
  EXPECT_EQ(env.server.ConnectionCount(), kThreads);
}

// The default stop: the main window that existed when the download started is destroyed.
class DownloadWindowTest : public DialogFixture {
 protected:
  void SetUp() override {
    // The dialog fixture runs first, so the main window exists before the download starts.
    DialogFixture::SetUp();
    ASSERT_TRUE(env.ok());
  }
  void TearDown() override {
    // Only the timeouts are restored here, before the dialog fixture tears down its window.
    SetDownloadTimeouts(kDefaultConnectMs, kDefaultStallMs);
    DialogFixture::TearDown();
  }

  DownloadEnvironment env;
};

TEST_F(DownloadWindowTest, StopsWhenTheMainWindowIsDestroyed) {
  // The test needs a main window to destroy.
  ASSERT_NE(MainWindowHandle(), nullptr);
  // Should the stop not work, the stall limit still ends the download, with another code.
  SetDownloadTimeouts(2000, 20000);
  ASSERT_TRUE(env.Serve("/upload/big.bin", Pattern(256 * 1024, 9)));
  env.server.Fail("/upload/big.bin", Failure::Stall);
  ASSERT_TRUE(WriteFileBytes(env.card.Join("big.bin"), "older"));

  HRESULT result = S_OK;
  std::thread worker([&] { result = env.FetchPath("/upload/big.bin", "big.bin"); });
  EXPECT_TRUE(WaitFor([&] { return env.server.StalledCount() == 1; }, std::chrono::seconds(10)));
  // The window is destroyed only once the transfer has stalled, so the stop lands in the middle of
  // the file.
  dialog.DestroyWindow();
  worker.join();

  EXPECT_EQ(result, E_ABORT);
  EXPECT_EQ(env.CardFile("big.bin"), "older");
  EXPECT_EQ(FolderEntries(env.card.path()), std::set<std::string>{"big.bin"});
}

}  // namespace
