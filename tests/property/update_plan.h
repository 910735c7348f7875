// Test support: one generated update, made from a seed: a data update or, for every
// fourth seed, a firmware update; the files the manifest lists (with odd names, folders,
// names listed twice), their new bytes on the server and their older versions on the card,
// files on the card that no entry names, the manifest's text itself with odd lines, and for
// a firmware update the card's identity file that names the device (a sound name, an odd
// one, none, or one the runner must refuse) with the device's section in the manifest. With
// it comes what a sound runner must end with.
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

// Where the server holds the data update's manifest and files.
inline constexpr const char* kManifestPath = "/upload/edog_config.ini";
inline constexpr const char* kFilesPath = "/upload/TW/";
// The firmware update's manifest, and the folder its files are served from: its entries'
// paths come straight after it, with no region folder.
inline constexpr const char* kFirmwareManifestPath = "/upload/edog_firmware.ini";
inline constexpr const char* kFirmwareFilesPath = "/upload/";
// The file at the card's top whose first line names the device.
inline constexpr const char* kIdentityFile = "R7305K";

enum class Update { Data, Firmware };

struct UpdatePlan {
  std::uint64_t seed = 0;
  Update update = Update::Data;
  // Where the server holds this update's manifest, and the prefix of its files' paths.
  std::string manifestPath = kManifestPath;
  std::string filesPath = kFilesPath;
  // A firmware update's identity file: whether the runner must take the device name it
  // holds (Good), refuse it and fetch nothing (Bad), or either. Good for a data update.
  Verdict identity = Verdict::Good;
  std::string manifest;
  // Whether the parser must take the manifest (Good), refuse it (Bad), or either.
  Verdict parse = Verdict::Good;
  // The listed files' new bytes, by their path on the card; the server serves each below
  // filesPath and the manifest at manifestPath.
  Tree meant;
  // The paths in the order the manifest lists them, twice where listed twice.
  std::vector<std::string> order;
  // The card before the run.
  Tree card;
  std::string summary;
};

UpdatePlan MakeUpdatePlan(std::uint64_t seed);

// What the server sends for `path` under `plan` (a missing file's reply is a 404).
Reply ServedReply(const UpdatePlan& plan, const std::string& path, int port);

// What a sound runner must end the run with: 0 (the success box), 1 (a failure box), or -1
// where either may be right. Follows each file's redirects as the server will make them.
// `*bound` receives the time within which a sound runner ends the run, whatever it
// chooses where the choice is open.
int ExpectedStatus(const UpdatePlan& plan, int port, std::string* account, std::chrono::milliseconds* bound);

}  // namespace property
