// Test support: every state a crash could leave on a card, built from the requests that
// reached its driver during a run (failing_card.h records them), under a weak model of
// persistence: nothing is ordered between two flushes. A file's writes (and truncations)
// are on the card once a flush of that file has come after them, and each one after its
// last flush may be there or not, whatever the others did; a folder's entries (a file made,
// renamed or removed, a folder made) are there once a flush of that folder has come after
// them, and each later one may be there or not. A new folder whose entry is not there takes
// its files with it. A write is taken whole or not at all. What stood on the card before
// the run is on it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/property/failing_card.h"
#include "tests/property/update_plan.h"

namespace property {

struct CrashCheck {
  std::size_t points = 0;  // the crash points: after each request, and before the first
  std::size_t states = 0;  // the states built and checked
  std::size_t broken = 0;  // those that break the promise
  std::vector<std::string> examples;  // a few of them, told in full
};

struct CrashModel {
  // The card before the run: its files' bytes, and the node of every file and folder on it
  // by its path from the card's root ("/d/two.dat"; the root is "/").
  Tree before;
  std::map<std::string, ino_t> nodes;
  // The files the run was to bring.
  Tree meant;
  // From this request on (its index), a crash comes after the run's success box: every
  // listed file must then stand with its new bytes. The number of requests for none.
  std::size_t successFrom = 0;
  // At most this many states per crash point: all of them when there are no more, else the
  // ones where none, all, or all but one of the open requests reached the card, and drawn
  // ones from `seed` up to the bound.
  std::size_t mostStatesPerPoint = 256;
  std::uint64_t seed = 1;
};

// Builds every state of `model` after each prefix of `requests` (the recording, in order;
// failed requests changed nothing) and checks it against the promise: each file that was on
// the card holds its old or its new bytes and none is missing, no file appears that no entry
// names (the run's temporaries aside: a crash may leave them, for the next run to sweep),
// and after the success box every listed file holds its new bytes.
CrashCheck CheckCrashStates(const std::vector<FailingCard::Request>& requests, const CrashModel& model);

}  // namespace property
