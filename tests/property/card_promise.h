// Test support: the card's promise, checked on a card after a run. Every file that was on
// the card holds its old bytes or exactly its new ones, and none is missing; a run that
// ended at the success box left every listed file with exactly its new bytes; no file
// appears that no entry names (a temporary of the run, or a file outside the folders the
// manifest lists). Used by every generated check: the hostile server's runs, the failing
// card's, and the crash states.
#pragma once

#include <string>
#include <vector>

#include "tests/property/update_plan.h"

namespace property {

enum class Ended { AtSuccess, Otherwise };

// Every regular file below `root`, by its path below it; a link or any other entry that is
// no folder and no regular file is listed in `*others` (may be null).
Tree ReadCard(const std::string& root, std::vector<std::string>* others = nullptr);

// What breaks the promise in `after`, one line each (none when it holds), for a card that
// was `before` and a run that was to bring the files of `meant`.
std::vector<std::string> BrokenPromises(const Tree& before, const Tree& meant, const Tree& after, Ended ended);

// A short account of how `actual` differs from `expected`, for a message.
std::string Difference(const std::string& actual, const std::string& expected);

}  // namespace property
