// The connections of the download service, on both systems: the process keeps its idle
// connections for every thread, so the manifest, fetched on the user-interface thread,
// and the files, fetched on a worker, go over one connection; downloads running at once on
// several threads each hold a connection of their own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/url_download.h"
#include "tests/platform/url_download_test.h"
#include "tests/support/start_gate.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace url_download_test;

TEST_F(DownloadTest, ManifestAndTheFilesAfterItOnAnotherThreadShareOneConnection) {
  ASSERT_TRUE(env.Serve("/upload/manifest.ini", "<TW>\n<Total>3</Total>\n</TW>\n"));
  std::vector<std::string> contents;
  for (int i = 0; i < 3; ++i) {
    contents.push_back(Pattern(50 * 1024, 40 + i));
    ASSERT_TRUE(env.Serve("/upload/f" + std::to_string(i) + ".bin", contents.back()));
  }

  EXPECT_EQ(env.FetchPath("/upload/manifest.ini", "manifest.ini"), S_OK);
  std::vector<HRESULT> results(3, E_FAIL);
  std::thread worker([&] {
    for (int i = 0; i < 3; ++i) {
      const std::string name = "f" + std::to_string(i) + ".bin";
      results[i] = env.FetchPath("/upload/" + name, name);
    }
  });
  worker.join();

  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(results[i], S_OK);
    EXPECT_TRUE(env.CardFile("f" + std::to_string(i) + ".bin") == contents[i]);
  }
  EXPECT_EQ(env.server.RequestTargets().size(), 4u);
  EXPECT_EQ(env.server.ConnectionCount(), 1);
}

// One connection is left idle first; then three threads download at once. One of them may
// take the idle connection, the others need their own: a connection serving two downloads
// at once would mix their bytes.
TEST_F(DownloadTest, DownloadsAtOnceOnSeveralThreadsEachHoldAConnection) {
  constexpr int kThreads = 3;
  ASSERT_TRUE(env.Serve("/upload/first.bin", "first"));
  std::vector<std::string> contents;
  for (int i = 0; i < kThreads; ++i) {
    const std::string path = "/upload/f" + std::to_string(i) + ".bin";
    contents.push_back(Pattern(300 * 1024, 60 + i));
    ASSERT_TRUE(env.Serve(path, contents.back()));
    // 10 pieces 50 ms apart: the three downloads surely overlap.
    env.server.ServeSlowly(path, std::chrono::milliseconds(50));
  }
  ASSERT_EQ(env.FetchPath("/upload/first.bin", "first.bin"), S_OK);
  ASSERT_EQ(env.server.ConnectionCount(), 1);

  std::vector<HRESULT> results(kThreads, E_FAIL);
  StartGate allStarted(kThreads);
  std::atomic<int> lateStarts{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&, t] {
      if (!allStarted.ArriveAndWait()) ++lateStarts;
      const std::string name = "f" + std::to_string(t) + ".bin";
      results[t] = env.FetchPath("/upload/" + name, name);
    });
  }
  for (std::thread& worker : workers) worker.join();

  EXPECT_EQ(lateStarts.load(), 0) << "the threads did not all start in time";
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(results[t], S_OK);
    EXPECT_TRUE(env.CardFile("f" + std::to_string(t) + ".bin") == contents[t]);
  }
  EXPECT_EQ(env.server.ConnectionCount(), kThreads);
}

}  // namespace
