// Test support: one generated run. The update that a seed makes is laid out (the old files
// on a fresh card, the new ones behind the hostile server), the runner is started on the
// card as a child process and given the time a sound runner needs at most, and the promise
// is checked on what it left.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace property {

struct Runner {
  std::string program;
  std::vector<std::string> arguments;  // before the runner's own
};

struct SeedOutcome {
  std::uint64_t seed = 0;
  int status = -1;    // the runner's exit status; -1 when it did not end in time
  int expected = -1;  // what a sound runner ends with: 0, 1, or -1 for either
  std::vector<std::string> broken;  // what broke the promise or the contract
  std::string account;              // the plan, the replies and the runner's output
  std::chrono::milliseconds took{0};
};

SeedOutcome RunSeed(std::uint64_t seed, const Runner& runner);

}  // namespace property
