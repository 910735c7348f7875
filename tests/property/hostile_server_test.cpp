// The card's promise over generated runs: the real runner against a server whose every
// reply is made from a seed, on a fresh card holding older versions of the files.
//
// A fixed budget of seeds runs by default; TARVELLO_PROPERTY_SEEDS=FIRST-LAST (or one seed)
// runs those instead, which is how a failing seed replays and how a longer run is made.
// TARVELLO_PROPERTY_JOBS sets how many runs go at once (6 by default: most of a run's time
// is spent waiting on the network, not on a core).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/property/property_run.h"
#include "tests/property/update_plan.h"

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
// file of a manifest that parses, so that a run meets it: counted from the plans alone.
TEST(HostileServerTest, TheBudgetReachesEveryHandFoundReplyFault) {
  const SeedRange range = Seeds();
  const char* const kFaults[] = {
      "content coding with a space before the colon", "content coding folded", "content coding gzip",
      "a head line every 4 s", "an interim reply every 4 s", "the body a byte every 1.5 s", "silence for 45 s",
      "conflicting lengths", "malformed length", "body short of its length", "chunk size 2^64+13",
      "chunk size of 20 hex digits", "cut before the last chunk", "interim 100", "interim 103",
      "bytes after the body", "redirect loop", "redirect to ftp", "header line of 101 KiB", "head of 310 KiB",
      "reset at byte"};
  std::map<std::string, int> met;
  for (std::uint64_t seed = range.first; seed <= range.last; ++seed) {
    const property::UpdatePlan plan = property::MakeUpdatePlan(seed);
    if (plan.parse == property::Verdict::Bad) continue;
    std::string account;
    std::chrono::milliseconds bound{0};
    (void)property::ExpectedStatus(plan, 8080, &account, &bound);
    std::size_t files = account.find("\n  " + std::string(property::kFilesPath));
    if (files == std::string::npos) continue;
    for (const char* fault : kFaults)
      if (account.find(fault, files) != std::string::npos) ++met[fault];
  }
  for (const char* fault : kFaults) EXPECT_GT(met[fault], 0) << "no run of the budget meets: " << fault;
  for (const auto& [fault, runs] : met) std::printf("%4d runs meet %s\n", runs, fault.c_str());
}

TEST(HostileServerTest, EveryGeneratedRunKeepsThePromise) {
  const std::vector<SeedOutcome> outcomes = RunSeeds({TARVELLO_CLI_PATH, {}});
  std::size_t succeeded = 0, failed = 0, broken = 0;
  for (const SeedOutcome& outcome : outcomes) {
    succeeded += outcome.status == 0;
    failed += outcome.status == 1;
    if (outcome.broken.empty()) continue;
    ++broken;
    std::string lines;
    for (const std::string& line : outcome.broken) lines += "  " + line + "\n";
    ADD_FAILURE() << "seed " << outcome.seed << " broke the promise:\n"
                  << lines << "replay: TARVELLO_PROPERTY_SEEDS=" << outcome.seed << " "
                  << testing::internal::GetArgvs()[0] << " --gtest_filter='HostileServerTest.*'\n"
                  << outcome.account;
  }
  std::printf("generated runs: %zu (%zu at the success box, %zu at a failure box), %zu broke the promise\n",
              outcomes.size(), succeeded, failed, broken);
  EXPECT_GT(outcomes.size(), 0u);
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
  const std::vector<SeedOutcome> onWindows = RunSeeds({TARVELLO_SOURCE_DIR "/cmake/wine-run", {exe}});
  std::size_t differ = 0;
  for (const SeedOutcome& outcome : onWindows) {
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
      if (l.seed != w.seed || l.status == w.status) continue;
      ++differ;
      std::printf("seed %llu: the Linux runner ended with %d, the Windows runner with %d (either may be right)\n",
                  static_cast<unsigned long long>(w.seed), l.status, w.status);
    }
  }
  std::printf("generated runs on the Windows runner: %zu, %zu ended otherwise than on Linux\n", onWindows.size(), differ);
}

}  // namespace
