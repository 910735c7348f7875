// Test support: one generated run. The update that a seed makes is laid out (the old files
// on a fresh card, the new ones behind the hostile server), the runner is started on the
// card as a child process and given the time a sound runner needs at most, its peak memory
// is measured, and the promise is checked on what it left.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace property {

// The most resident memory one run of the runner may reach, in KiB, whatever the server
// sends. What the runner needs does not grow with a body, a head or a manifest: about
// 12 MiB for the program, its libraries and its threads, the same for one file of 1 MiB as
// for 1 GiB (docs/performance.md); per transfer in flight, a few at once, its receive
// buffer and the piece on its way to the card (some hundred KiB each); a head up to the
// longest it takes (100 KiB) and the manifest's table of at most 49 entries. Twice the sum
// leaves room for the allocator's per-thread arenas, and stays below what holding a long
// body (update_plan.cpp makes them longer than this bound) or every interim reply would
// take.
inline constexpr std::size_t kRunnerPeakMemoryKiB = 32 * 1024;
// The Windows runner runs inside Wine, whose own loader, libraries and system services in
// the process come on top: about 20 to 30 MiB more than the runner on Linux takes.
inline constexpr std::size_t kWineOwnMemoryKiB = 40 * 1024;
// Under the sanitizers the runner's memory is mostly their own (shadow memory, the
// quarantine of freed blocks), which says nothing of the runner's: the figure is shown but
// held to no bound there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kMemoryBoundHolds = false;
#else
inline constexpr bool kMemoryBoundHolds = true;
#endif

struct Runner {
  std::string program;
  std::vector<std::string> arguments;  // before the runner's own
  // The bound of the run's peak resident set: the runner's, with whatever it runs inside.
  std::size_t peakMemoryKiB = kRunnerPeakMemoryKiB;
};

struct SeedOutcome {
  std::uint64_t seed = 0;
  int status = -1;    // the runner's exit status; -1 when it did not end in time
  int expected = -1;  // what a sound runner ends with: 0, 1, or -1 for either
  std::vector<std::string> broken;  // what broke the promise or the contract
  std::string account;              // the plan, the replies and the runner's output
  std::chrono::milliseconds took{0};
  std::size_t peakKiB = 0;  // the runner's peak resident set; 0 when not measured
  bool firmware = false;    // a firmware update, not a data update
};

SeedOutcome RunSeed(std::uint64_t seed, const Runner& runner);

}  // namespace property
