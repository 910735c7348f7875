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
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/property/property_run.h"

namespace {

using property::SeedOutcome;

struct SeedRange {
  std::uint64_t first = 1;
  std::uint64_t last = 160;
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

}  // namespace
