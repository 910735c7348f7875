// Two hundred data updates in one process with the window left open, as a user with a stack
// of cards does: nothing a run makes may outlast it. After every run the descriptors, the
// threads, the resident set and the heap in use are sampled; from run 10 on, once the
// process has warmed up, they must hold steady to the last run.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/ui/ui_platform.h"
#include "platform/net/url_download.h"
#include "download/download_worker.h"
#include "tests/support/sample_manifests.h"
#include "tests/support/served_run_fixture.h"
#include "tests/support/start_gate.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"

// Under AddressSanitizer freed blocks sit in a quarantine and the allocator is not glibc's,
// so neither the resident set nor mallinfo2 says anything about leaks there; LeakSanitizer
// looks for them in that build instead.
#if defined(__SANITIZE_ADDRESS__)
#define TARVELLO_SOAK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARVELLO_SOAK_ASAN 1
#endif
#endif

#if !defined(TARVELLO_SOAK_ASAN) && defined(__GLIBC__) && \
    (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
#define TARVELLO_SOAK_GLIBC_HEAP 1
#endif

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 200;
// The run whose figures are the steady state: by then every cache a run fills (fonts and
// glyphs, the kept connection, the thread-stack cache, the allocator's caches) is full.
constexpr int kSteadyRun = 10;
// The connections the process keeps for its next run: one at most for each transfer a run
// keeps in flight (the manifest's is the first file's), and one more whose replacement is up
// while its own end is still going (the server closes each after five requests); both ends
// of each are in this process.
constexpr int kKeptConnectionSockets = 2 * (kTransfersPerRun + 1);
// The test server answers on a pool of this many threads, which are put through their
// first answers before the first run (see WarmUpServerThreads).
constexpr int kServerThreads = 16;
constexpr int kWarmUpRounds = 4;

// Heap in use may end at most this far above its run-10 figure, beyond what the test
// server's own request record is known to take (see RequestRecordBytes). What is left is
// noise: the freed blocks the server's threads keep in their allocator caches, which glibc
// counts as in use. It rises by up to 12 KiB over the first hundred runs and then holds
// (measured over 1000 runs). One leaked object of 150 bytes a run is 28 KiB by run 200 and
// breaks it; anything larger sooner.
constexpr long long kInUseSlackBytes = 24 * 1024;
// The resident set sees what the heap counter cannot: thread stacks and other mappings that
// are never given back. With one arena (below) it moves by well under 1 MiB from run 10 to
// run 1000; a mapping of a 384 KiB body, or a thread's touched stack, kept per run is
// several MiB by run 200.
constexpr long long kRssSlackBytes = 2 * 1024 * 1024;

constexpr const char* kSuccessBox = "數據更新成功！";

#if defined(TARVELLO_SOAK_GLIBC_HEAP)
// One malloc arena for the whole process, set before any thread starts. glibc otherwise
// hands threads up to eight arenas per core, each keeping up to a MiB of freed pages
// resident; the worker of each run lands on whichever arena is free, so the resident set
// would wander by megabytes with nothing leaked.
[[maybe_unused]] const int kOneArena = ::mallopt(M_ARENA_MAX, 1);
#endif

struct Sample {
  int run = 0;
  int fds = 0;            // entries of /proc/self/fd
  int serverSockets = 0;  // of those, ends of connections to the test server
  int threads = 0;        // entries of /proc/self/task
  long long rssBytes = 0;
  long long inUseBytes = -1;  // bytes malloc has handed out; -1 where not known
  long long recordBytes = 0;  // of those, the test server's request record (estimated)
  int OtherFds() const { return fds - serverSockets; }
};

int CountEntries(const char* folder) {
  std::error_code ec;
  int count = 0;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) ++count;
  return count;
}

// The descriptors of the process, and how many of them are an end of a TCP connection to or
// from `port` (the listening socket has no peer and is not among those).
void CountDescriptors(int port, int* fds, int* serverSockets) {
  *fds = 0;
  *serverSockets = 0;
  std::error_code ec;
  for (fs::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) {
    ++*fds;
    std::string name = it->path().filename().string();
    char* tail = nullptr;
    long fd = std::strtol(name.c_str(), &tail, 10);
    if (tail == name.c_str() || *tail != '\0') continue;
    sockaddr_in local{};
    sockaddr_in peer{};
    socklen_t localLength = sizeof local;
    socklen_t peerLength = sizeof peer;
    if (::getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &localLength) != 0 ||
        ::getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0 ||
        local.sin_family != AF_INET) {
      continue;
    }
    if (ntohs(local.sin_port) == port || ntohs(peer.sin_port) == port) ++*serverSockets;
  }
}

long long ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  long long size = 0;
  long long resident = 0;
  if (!(statm >> size >> resident)) return -1;
  return resident * ::sysconf(_SC_PAGESIZE);
}

long long InUseBytes() {
#if defined(TARVELLO_SOAK_GLIBC_HEAP)
  // glibc parks up to seven freed blocks of each small size (24 to 1032 bytes asked for) in
  // a per-thread cache and counts them as in use; which sizes this thread holds changes
  // from run to run. Filling every slot first makes this thread's share constant.
  constexpr int kCachedPerSize = 7;  // glibc's default (tunable glibc.malloc.tcache_count)
  for (size_t request = 24; request <= 1032; request += 16) {
    void* volatile blocks[kCachedPerSize];
    for (auto& block : blocks) block = std::malloc(request);
    for (auto& block : blocks) std::free(block);
  }
  struct mallinfo2 info = ::mallinfo2();
  // Blocks from the heap and blocks mapped on their own: a large block moves from one to
  // the other as glibc's mapping threshold adapts.
  return static_cast<long long>(info.uordblks + info.hblkhd);
#else
  return -1;
#endif
}

// The heap that the test server's record of request targets takes. It keeps every target
// by design, so it grows by a few hundred bytes a run (the size of the leaks looked for)
// and is taken off the growth. libstdc++ doubles a vector's capacity as it fills and gives
// a string longer than 15 characters a block of its own; a glibc block is the size asked
// for plus 8 bytes, rounded up to 16, and 32 at least.
long long RequestRecordBytes(const std::vector<std::string>& targets) {
  auto block = [](size_t request) {
    return static_cast<long long>(std::max<size_t>(32, (request + 8 + 15) & ~size_t{15}));
  };
  long long bytes = targets.empty() ? 0 : block(std::bit_ceil(targets.size()) * sizeof(std::string));
  for (const std::string& target : targets) {
    if (target.size() > 15) bytes += block(target.size() + 1);
  }
  return bytes;
}

std::string FormatSeries(const std::vector<Sample>& series) {
  std::string text = "run: fds (of them server sockets), threads, rss KiB, in-use B, server record B\n";
  char line[160];
  for (const Sample& s : series) {
    std::snprintf(line, sizeof line, "%3d: %d (%d), %d, %lld, %lld, %lld\n", s.run, s.fds, s.serverSockets,
                  s.threads, s.rssBytes / 1024, s.inUseBytes, s.recordBytes);
    text += line;
  }
  return text;
}

// The files of the worked example as the server holds them, below upload/.
constexpr const char* kServedFiles[] = {"edog_config.ini", "TW/readme.txt", "TW/data/speed.dat",
                                        "TW/data/maps/north.dat"};

class SoakTest : public ServedRunFixture {
 protected:
  // Has every thread of the test server answer a run's requests once: as many clients as
  // the server has threads, each on a connection of its own that it holds open (and with it
  // a server thread) until all have been answered. A server thread fills its allocator
  // caches over its first answers; left to the runs alone, which use two connections each,
  // that would go on over the first hundred runs and look like growth. Returns the number
  // of failed downloads and late arrivals. The clients' files go to a folder of their own.
  [[nodiscard]] int WarmUpServerThreads() {
    std::atomic<int> failures{0};
    StartGate allAnswered(kServerThreads);
    std::vector<std::thread> clients;
    for (int i = 0; i < kServerThreads; ++i) {
      clients.emplace_back([&, i] {
        CString local = FromUtf8(warmUp.Join(std::to_string(i)));
        for (const char* file : kServedFiles) {
          if (URLDownloadToFileW(nullptr, ServerBaseUrl() + FromUtf8(file), local, 0, nullptr) != S_OK) ++failures;
        }
        if (!allAnswered.ArriveAndWait()) ++failures;
      });
    }
    for (std::thread& client : clients) client.join();
    return failures.load();
  }

  // Clicks the data button the way the user does; false when the run did not end in time.
  [[nodiscard]] bool RunDataUpdate() {
    PressButton(IDC_DATA_BUTTON);
    return WaitForRunEnd(std::chrono::seconds(30));
  }

  Sample Take(int run) {
    Sample s;
    s.run = run;
    // First, so that the copy of the record is freed again before the heap is read.
    s.recordBytes = RequestRecordBytes(server.RequestTargets());
    CountDescriptors(server.Port(), &s.fds, &s.serverSockets);
    s.threads = CountEntries("/proc/self/task");
    s.rssBytes = ResidentBytes();
    s.inUseBytes = InUseBytes();
    return s;
  }

  // Samples once what a run leaves to wind down on other threads has done so: the worker's
  // exit (its thread's connection and buffers go after Finished() turns true), the server's
  // end of that connection (a server thread closes it once it sees the other end go) and
  // sockets still being closed. `steady` is null up to the steady run. The wait is bounded:
  // whatever is still there at the deadline is what the run left behind.
  Sample SettleAndTake(int run, int threadsBeforeRun, const Sample* steady) {
    const int threadLimit = steady == nullptr ? threadsBeforeRun : std::min(threadsBeforeRun, steady->threads);
    auto end = Clock::now() + std::chrono::seconds(5);
    for (;;) {
      Sample s = Take(run);
      bool settled = s.threads <= threadLimit && s.serverSockets <= kKeptConnectionSockets &&
                     (steady == nullptr || s.OtherFds() <= steady->OtherFds());
      if (settled || Clock::now() >= end) return s;
      UiPlatform::WaitForEvents(1);
    }
  }

  std::u16string PercentText() {
    CString text;
    dialog.GetDlgItem(IDC_PERCENT_LABEL)->GetWindowText(text);
    return text.str();
  }

  // What is wrong with the run that just ended; empty when nothing is.
  std::string CheckRun(const std::string& speed, const std::string& north, const std::string& expectedLog) {
    std::string faults;
    if (boxes != std::vector<std::string>{kSuccessBox})
      faults += "boxes: " + std::to_string(boxes.size()) + (boxes.empty() ? "" : ", first: " + boxes.front()) + "\n";
    if (std::string log = LogText(); log != expectedLog) faults += "log pane:\n" + log + "\n";
    if (PercentText() != u"100%") faults += "no progress shown\n";
    if (!dialog.dataButton.IsWindowEnabled()) faults += "data button left disabled\n";
    if (ReadTreeFile(card.path(), "readme.txt") != "read me") faults += "readme.txt wrong\n";
    if (ReadTreeFile(card.path(), "data/speed.dat") != speed) faults += "data/speed.dat is not this run's\n";
    if (ReadTreeFile(card.path(), "data/maps/north.dat") != north) faults += "data/maps/north.dat wrong\n";
    // The update's files and folders and nothing else: no temporary manifest, no partial
    // download.
    static const std::set<std::string> kCardEntries{"readme.txt", "data", "data/speed.dat", "data/maps",
                                                    "data/maps/north.dat"};
    std::set<std::string> entries;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(card.path(), ec), end; !ec && it != end; it.increment(ec))
      entries.insert(fs::relative(it->path(), card.path()).string());
    if (entries != kCardEntries) {
      faults += "card holds:";
      for (const std::string& entry : entries) faults += " " + entry;
      faults += "\n";
    }
    return faults;
  }

  ScopedTempDir warmUp;
};

}  // namespace

TEST_F(SoakTest, TwoHundredDataUpdatesLeaveNothingBehind) {
  ASSERT_TRUE(warmUp.ok());
  // The worked example, its deepest file a few hundred KiB so that progress reports flow.
  std::string north(384 * 1024, '\0');
  for (size_t i = 0; i < north.size(); ++i) north[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
  ASSERT_TRUE(WriteTreeFile(serverRoot.path(), "upload/edog_config.ini", kWorkedExampleManifest));
  ASSERT_TRUE(WriteTreeFile(serverRoot.path(), "upload/TW/readme.txt", "read me"));
  ASSERT_TRUE(WriteTreeFile(serverRoot.path(), "upload/TW/data/speed.dat", "speed table"));
  ASSERT_TRUE(WriteTreeFile(serverRoot.path(), "upload/TW/data/maps/north.dat", north));
  const std::string& expectedLog = kWorkedExampleRunLog;
  for (int round = 1; round <= kWarmUpRounds; ++round) ASSERT_EQ(WarmUpServerThreads(), 0) << "warm-up " << round;

  std::vector<Sample> series;
  series.reserve(kRuns);  // the test's own record must not grow while it measures
  std::string speed;
  speed.reserve(64);
  auto started = Clock::now();
  for (int run = 1; run <= kRuns; ++run) {
    // A different body every run, so that each run is seen to have written the card.
    speed = "speed table of run " + std::to_string(run);
    ASSERT_TRUE(WriteTreeFile(serverRoot.path(), "upload/TW/data/speed.dat", speed));
    boxes.clear();
    dialog.GetDlgItem(IDC_PERCENT_LABEL)->SetWindowText(u"");
    int threadsBeforeRun = CountEntries("/proc/self/task");

    ASSERT_TRUE(RunDataUpdate()) << "run " << run << " did not end";
    std::string faults = CheckRun(speed, north, expectedLog);
    ASSERT_TRUE(faults.empty()) << "run " << run << ":\n" << faults << FormatSeries(series);

    const Sample* steady = run > kSteadyRun ? &series[kSteadyRun - 1] : nullptr;
    series.push_back(SettleAndTake(run, threadsBeforeRun, steady));
    if (steady == nullptr) continue;
    const Sample& now = series.back();
    // The kept connections come and go (the server closes each after every fifth request),
    // so their sockets are counted apart from every other descriptor.
    ASSERT_LE(now.OtherFds(), steady->OtherFds()) << "a descriptor piled up\n" << FormatSeries(series);
    ASSERT_LE(now.serverSockets, kKeptConnectionSockets) << "a connection piled up\n" << FormatSeries(series);
    ASSERT_LE(now.threads, steady->threads) << "a thread piled up\n" << FormatSeries(series);
  }
  double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  RecordProperty("seconds", std::to_string(seconds));
  std::printf("[ soak     ] %d data updates in %.1f s\n", kRuns, seconds);

#if defined(TARVELLO_SOAK_ASAN)
  // Memory figures mean nothing under the sanitizer's quarantine; LeakSanitizer covers
  // leaks in that build.
#else
  const Sample& steady = series[kSteadyRun - 1];
  const Sample& last = series.back();
  EXPECT_LE(last.rssBytes - steady.rssBytes, kRssSlackBytes) << "resident set grew\n" << FormatSeries(series);
  if (last.inUseBytes >= 0) {
    long long recordGrowth = last.recordBytes - steady.recordBytes;
    EXPECT_LE(last.inUseBytes - steady.inUseBytes - recordGrowth, kInUseSlackBytes)
        << "heap in use grew\n" << FormatSeries(series);
  }
#endif
}
