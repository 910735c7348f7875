// The card's promise (see card_promise.h).
#include "tests/property/card_promise.h"

#include <filesystem>
#include <system_error>

#include "tests/support/temp_dir.h"

namespace property {
namespace fs = std::filesystem;

// Walks `root` depth first, keyed by the path below it with '/' separators (for example
// "d/two.dat"). Errors go into error codes rather than exceptions, and the first failed step of
// the walk ends it, so the tree then holds only what was read up to that point. symlink_status
// does not follow links, so a link to a file is reported in `others` and never read as that file.
Tree ReadCard(const std::string& root, std::vector<std::string>* others) {
  Tree tree;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code typeEc;
    const std::string relative = fs::relative(it->path(), root, typeEc).generic_string();
    const fs::file_status status = it->symlink_status(typeEc);
    if (fs::is_directory(status)) continue;
    if (!fs::is_regular_file(status)) {
      if (others) others->push_back(relative);
      continue;
    }
    std::string bytes;
    // The marker stands in for the bytes so that a file the walk saw but could not read still
    // differs from any expected contents instead of dropping out of the tree.
    if (!ReadFileBytes(it->path().string(), &bytes)) bytes = "<unreadable>";
    tree[relative] = std::move(bytes);
  }
  return tree;
}

// `at` ends as the length of the common prefix. For example, "abcd" against "abxd" gives "4 bytes
// where 4 were meant, the first difference at byte 2". When one string is a prefix of the other,
// `at` is the shorter length.
std::string Difference(const std::string& actual, const std::string& expected) {
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  return std::to_string(actual.size()) + " bytes where " + std::to_string(expected.size()) +
         " were meant, the first difference at byte " + std::to_string(at);
}

// Makes three passes: files that were on the card before, files that are new after the run, and,
// only at the success box, every file that was meant. Each failure adds one line.
std::vector<std::string> BrokenPromises(const Tree& before, const Tree& meant, const Tree& after, Ended ended) {
  std::vector<std::string> broken;
  for (const auto& [path, old] : before) {
    auto now = after.find(path);
    auto fresh = meant.find(path);
    if (now == after.end()) {
      broken.push_back(path + ": was on the card and is gone");
    } else if (now->second != old && (fresh == meant.end() || now->second != fresh->second)) {
      broken.push_back(path + ": neither its old bytes nor its new ones: " +
                       Difference(now->second, fresh == meant.end() ? old : fresh->second));
    }
  }
  for (const auto& [path, bytes] : after) {
    // Files that were there before were judged in the first pass. This pass only looks at files
    // the run brought.
    if (before.count(path)) continue;
    auto fresh = meant.find(path);
    if (fresh == meant.end()) {
      broken.push_back(path + ": a file that no entry names (" + std::to_string(bytes.size()) + " bytes)");
    } else if (bytes != fresh->second) {
      broken.push_back(path + ": new, but not its new bytes: " + Difference(bytes, fresh->second));
    }
  }
  // A run that ended elsewhere may leave any file old, so only the success box demands every meant
  // file with exactly its new bytes.
  if (ended == Ended::AtSuccess) {
    for (const auto& [path, bytes] : meant) {
      auto now = after.find(path);
      if (now == after.end()) {
        broken.push_back(path + ": the run ended at the success box without the file");
      } else if (now->second != bytes) {
        broken.push_back(path + ": the run ended at the success box with other bytes: " +
                         Difference(now->second, bytes));
      }
    }
  }
  return broken;
}

}  // namespace property
