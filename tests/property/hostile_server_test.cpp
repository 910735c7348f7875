// The card's promise over generated runs: the real runner, on data and firmware updates,
// against a server whose every reply is made from a seed, on a fresh card holding older
// versions of the files; each run within its bounds of time and memory.
//
// A fixed budget of seeds runs by default; TARVELLO_PROPERTY_SEEDS=FIRST-LAST (or one seed)
// runs those instead, which is how a failing seed replays and how a longer run is made.
// TARVELLO_PROPERTY_JOBS sets how many runs go at once (6 by default: most of a run's time
// is spent waiting on the network, not on a core).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/property/card_promise.h"
#include "tests/property/hostile_server.h"
#include "tests/property/property_run.h"
#include "tests/property/update_plan.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

using property::SeedOutcome;

struct SeedRange {
  std::uint64_t first = 1;
  std::uint64_t last = 240;
};

SeedRange Seeds() {
  SeedRange range;
  const char* text = std::getenv("TARVELLO_PROPERTY_SEEDS");
  if (text == nullptr || *text == '\0') return range;
  char* end = nullptr;
  range.first = std::strtoull(text, &end, 10);
  range.last = *end == '-' ? std::strtoull(end + 1, nullptr, 10) : range.first;
  return range;
}

std::size_t Jobs() {
  const char* text = std::getenv("TARVELLO_PROPERTY_JOBS");
  const long jobs = text ? std::strtol(text, nullptr, 10) : 6;
  return jobs > 0 ? static_cast<std::size_t>(jobs) : 6;
}

std::vector<SeedOutcome> RunSeeds(const property::Runner& runner) {
  const SeedRange range = Seeds();
  std::vector<SeedOutcome> outcomes;
  std::mutex mutex;
  std::uint64_t next = range.first;
  auto work = [&] {
    for (;;) {
      std::uint64_t seed = 0;
      {
        std::lock_guard lock(mutex);
        if (next > range.last) return;
        seed = next++;
      }
      SeedOutcome outcome = property::RunSeed(seed, runner);
      std::lock_guard lock(mutex);
      outcomes.push_back(std::move(outcome));
    }
  };
  std::vector<std::thread> workers;
  for (std::size_t i = 0; i < Jobs(); ++i) workers.emplace_back(work);
  for (std::thread& worker : workers) worker.join();
  return outcomes;
}

// The default budget of seeds brings each reply fault found by hand in review to a listed
// file that a run surely asks for (the manifest and every file before it are taken):
// counted from the plans alone.
TEST(HostileServerTest, TheBudgetReachesEveryHandFoundReplyFault) {
  // The default budget, whatever range this run was given (the sanitizer builds run a part).
  const SeedRange range;
  const char* const kFaults[] = {
      "content coding with a space before the colon", "content coding folded",
      "a head line every 4 s", "an interim reply every 4 s", "the body a byte every 1.5 s", "silence for 45 s",
      "conflicting lengths", "malformed length", "body short of its length", "chunk size 2^64+13",
      "chunk size of 20 hex digits", "cut before the last chunk", "interim 100", "interim 103",
      "bytes after the body", "redirect to ftp", "header line of 101 KiB", "head of 310 KiB",
      "reset at byte",
      // For the memory bound: what a runner that holds what it reads would grow with.
      "long body of", "60 KiB header line", "interim replies at once"};
  std::map<std::string, int> met;
  // Firmware runs by what their card's identity file must make the runner do.
  std::map<property::Verdict, int> firmware;
  for (std::uint64_t seed = range.first; seed <= range.last; ++seed) {
    const property::UpdatePlan plan = property::MakeUpdatePlan(seed);
    if (plan.update == property::Update::Firmware) ++firmware[plan.identity];
    if (plan.parse != property::Verdict::Good || plan.identity != property::Verdict::Good) continue;
    // The replies of one path, redirects followed; and how bad the worst of them is.
    auto chain = [&plan](std::string path, std::string* summaries) {
      property::Verdict worst = property::Verdict::Good;
      for (int hop = 0; !path.empty() && hop <= property::kDeepestRedirect + 1; ++hop) {
        const property::Reply reply = property::ServedReply(plan, path, 8080);
        *summaries += reply.summary + "\n";
        worst = std::max(worst, reply.verdict);
        path = reply.next;
      }
      return worst;
    };
    std::string ignored;
    if (chain(plan.manifestPath, &ignored) != property::Verdict::Good) continue;
    // A file is surely asked for while every file before it was taken.
    std::string reached;
    for (const std::string& path : plan.order)
      if (chain(plan.filesPath + path, &reached) != property::Verdict::Good) break;
    for (const char* fault : kFaults)
      if (reached.find(fault) != std::string::npos) ++met[fault];
  }
  for (const char* fault : kFaults) EXPECT_GT(met[fault], 0) << "no run of the budget meets: " << fault;
  for (property::Verdict verdict : {property::Verdict::Good, property::Verdict::Either, property::Verdict::Bad})
    EXPECT_GT(firmware[verdict], 0) << "no firmware run of the budget has a device name that "
                                    << property::VerdictName(verdict);
  std::printf("%4d firmware runs whose device name must be taken, %d either, %d must be refused\n",
              firmware[property::Verdict::Good], firmware[property::Verdict::Either], firmware[property::Verdict::Bad]);
  for (const auto& [fault, runs] : met) std::printf("%4d runs meet %s\n", runs, fault.c_str());
}

TEST(HostileServerTest, EveryGeneratedRunKeepsThePromise) {
  const std::vector<SeedOutcome> outcomes = RunSeeds({TARVELLO_CLI_PATH, {}});
  std::size_t succeeded = 0, failed = 0, broken = 0, firmware = 0, firmwareSucceeded = 0;
  const SeedOutcome* largest = nullptr;
  for (const SeedOutcome& outcome : outcomes) {
    succeeded += outcome.status == 0;
    failed += outcome.status == 1;
    firmware += outcome.firmware;
    firmwareSucceeded += outcome.firmware && outcome.status == 0;
    if (largest == nullptr || outcome.peakKiB > largest->peakKiB) largest = &outcome;
    if (outcome.broken.empty()) continue;
    ++broken;
    std::string lines;
    for (const std::string& line : outcome.broken) lines += "  " + line + "\n";
    ADD_FAILURE() << "seed " << outcome.seed << " broke the promise:\n"
                  << lines << "replay: TARVELLO_PROPERTY_SEEDS=" << outcome.seed << " "
                  << testing::internal::GetArgvs()[0] << " --gtest_filter='HostileServerTest.*'\n"
                  << outcome.account;
  }
  std::printf("generated runs: %zu (%zu at the success box, %zu at a failure box; of them %zu firmware updates, %zu at "
              "the success box), %zu broke the promise\n",
              outcomes.size(), succeeded, failed, firmware, firmwareSucceeded, broken);
  if (largest != nullptr)
    std::printf("largest peak resident set: %zu KiB (seed %llu), bound %zu KiB\n", largest->peakKiB,
                static_cast<unsigned long long>(largest->seed), property::kRunnerPeakMemoryKiB);
  EXPECT_GT(outcomes.size(), 0u);
}

// Bytes after a long body on a kept-alive connection, sent with its end, are no reply to
// the next request: a runner that reads them as one stores them as the next file (and each
// later file on that connection gets the reply meant for the one before) and ends at the
// success box. Found by the generated runs; today the Linux runner does just that. Enable
// with the fix.
TEST(HostileServerTest, BytesAfterALongBodyAreNotTheNextFile) {
  const property::Tree meant = {{"a.dat", std::string(300000, 'A')}, {"b.dat", std::string(2000, 'B')},
                                {"c.dat", std::string(1000, 'C')}};
  const std::string manifest = "<TW>\n<Total>3</Total>\n<File>a.dat</File>\n<File>b.dat</File>\n<File>c.dat</File>\n</TW>\n";
  auto plain = [](const std::string& body, const std::string& after) {
    property::Reply reply;
    reply.pieces.push_back({std::chrono::milliseconds(0),
                            "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body + after});
    return reply;
  };
  property::HostileServer server([&](const std::string& path) {
    if (path == property::kManifestPath) return plain(manifest, "");
    const std::string file = path.substr(std::string(property::kFilesPath).size());
    return plain(meant.count(file) ? meant.at(file) : "", file == "a.dat" ? "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\njunk" : "");
  });
  ASSERT_TRUE(server.ok());
  for (int attempt = 0; attempt < 3; ++attempt) {
    SCOPED_TRACE("run " + std::to_string(attempt + 1));
    ScopedTempDir card;
    ChildOptions options;
    options.program = TARVELLO_CLI_PATH;
    options.directory = card.path();
    options.environment = {{"TARVELLO_UPDATE_HOST", "127.0.0.1:" + std::to_string(server.Port())}};
    options.unsetEnvironment = {"DISPLAY"};
    ChildProcess child(options);
    ASSERT_TRUE(child.WaitForExit(std::chrono::seconds(60)));
    const property::Ended ended = child.ExitCode() == 0 ? property::Ended::AtSuccess : property::Ended::Otherwise;
    EXPECT_EQ(property::BrokenPromises({}, meant, property::ReadCard(card.path()), ended), std::vector<std::string>{})
        << child.out() << child.err();
  }
}

// The Windows runner under Wine on the same generated runs: it keeps the promise too, and
// where the contract fixes the outcome, both runners end with it. Runs when
// TARVELLO_PROPERTY_WINDOWS_CLI names tarvello-cli.exe (scripts/test sets it once the
// Windows build is made), on a small budget (TARVELLO_PROPERTY_SEEDS as above, 1-16 by
// default here): Wine starts slowly.
TEST(HostileServerTest, TheWindowsRunnerKeepsThePromiseOnTheSameSeeds) {
  const char* exe = std::getenv("TARVELLO_PROPERTY_WINDOWS_CLI");
  if (exe == nullptr || *exe == '\0') GTEST_SKIP() << "TARVELLO_PROPERTY_WINDOWS_CLI names no tarvello-cli.exe";
  if (std::getenv("TARVELLO_PROPERTY_SEEDS") == nullptr) ::setenv("TARVELLO_PROPERTY_SEEDS", "1-16", 1);
  const std::vector<SeedOutcome> onWindows = RunSeeds(
      {TARVELLO_SOURCE_DIR "/cmake/wine-run", {exe}, property::kRunnerPeakMemoryKiB + property::kWineOwnMemoryKiB});
  std::size_t differ = 0, atSuccess = 0, firmware = 0, largest = 0;
  for (const SeedOutcome& outcome : onWindows) {
    firmware += outcome.firmware;
    largest = std::max(largest, outcome.peakKiB);
    if (outcome.broken.empty()) continue;
    std::string lines;
    for (const std::string& line : outcome.broken) lines += "  " + line + "\n";
    ADD_FAILURE() << "seed " << outcome.seed << " broke the promise on the Windows runner:\n"
                  << lines << "replay: TARVELLO_PROPERTY_WINDOWS_CLI=" << exe << " TARVELLO_PROPERTY_SEEDS=" << outcome.seed
                  << " " << testing::internal::GetArgvs()[0] << " --gtest_filter='HostileServerTest.TheWindows*'\n"
                  << outcome.account;
  }
  // Where the contract leaves the outcome open, the two runners may choose apart; shown, not
  // failed.
  const std::vector<SeedOutcome> onLinux = RunSeeds({TARVELLO_CLI_PATH, {}});
  for (const SeedOutcome& w : onWindows) {
    for (const SeedOutcome& l : onLinux) {
      if (l.seed != w.seed) continue;
      atSuccess += w.status == 0;
      if (l.status == w.status) continue;
      ++differ;
      std::printf("seed %llu: the Linux runner ended with %d, the Windows runner with %d (either may be right)\n",
                  static_cast<unsigned long long>(w.seed), l.status, w.status);
    }
  }
  std::printf("generated runs on the Windows runner: %zu (%zu firmware updates; %zu at the success box), %zu ended "
              "otherwise than on Linux; largest peak resident set %zu KiB\n",
              onWindows.size(), firmware, atSuccess, differ, largest);
}

}  // namespace
