// Test support: one generated data update, made from a seed: the files the manifest lists
// (with odd names, folders, names listed twice), their new bytes on the server and their
// older versions on the card, files on the card that no entry names, and the manifest's
// text itself with odd lines. With it comes what a sound runner must end with.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/property/reply_plan.h"

namespace property {

// A card's regular files: the path below the card (UTF-8, with '/') to the bytes.
using Tree = std::map<std::string, std::string>;

struct UpdatePlan {
  std::uint64_t seed = 0;
  std::string manifest;
  // Whether the parser must take the manifest (Good), refuse it (Bad), or either.
  Verdict parse = Verdict::Good;
  // The listed files' new bytes, by their path on the card; the server serves each below
  // "/upload/TW/" and the manifest below "/upload/".
  Tree meant;
  // The paths in the order the manifest lists them, twice where listed twice.
  std::vector<std::string> order;
  // The card before the run.
  Tree card;
  std::string summary;
};

UpdatePlan MakeUpdatePlan(std::uint64_t seed);

// Where the server holds the manifest and the files.
inline constexpr const char* kManifestPath = "/upload/edog_config.ini";
inline constexpr const char* kFilesPath = "/upload/TW/";

// What the server sends for `path` under `plan` (a missing file's reply is a 404).
Reply ServedReply(const UpdatePlan& plan, const std::string& path, int port);

// What a sound runner must end the run with: 0 (the success box), 1 (a failure box), or -1
// where either may be right. Follows each file's redirects as the server will make them.
// `*bound` receives the time within which a sound runner ends the run, whatever it
// chooses where the choice is open.
int ExpectedStatus(const UpdatePlan& plan, int port, std::string* account, std::chrono::milliseconds* bound);

}  // namespace property
