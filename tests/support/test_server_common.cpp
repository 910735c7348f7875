// What the two test servers share (see test_server_common.h).
#include "tests/support/test_server_common.h"

#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace test_server {
namespace {

// Bound on any stall, so a test that never calls ReleaseStalls or Stop still finishes: WaitInStall
// gives up after this long and reports that it was not released.
constexpr auto kLongestStall = std::chrono::seconds(60);

// Takes the bytes as UTF-8 through std::u8string, so on Windows a name such as "a é.dat" is not
// read in the narrow code page.
fs::path Utf8Path(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

}  // namespace

// Every target is recorded, with a rule or without; the rule comes back as a copy, so a later
// SetRule does not change an answer already under way.
std::optional<Rule> Record::Received(const std::string& target, const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  targets_.push_back(target);
  auto found = rules_.find(path);
  if (found == rules_.end()) return std::nullopt;
  return found->second;
}

void Record::SetRule(const std::string& path, Rule rule) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A second rule for the same path replaces the first.
  rules_[path] = std::move(rule);
}

void Record::ReleaseStalls() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++releases_;
  }
  changed_.notify_all();
}

bool Record::WaitInStall() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Only a release after this wait began counts: a ReleaseStalls issued before the stall started
  // is not kept for it.
  const int releasesAtStart = releases_;
  ++stalled_;
  // Ends on stop, on a new release, or after kLongestStall; on the timeout wait_for gives the
  // predicate's false.
  bool released = changed_.wait_for(lock, kLongestStall, [&] { return stopping_ || releases_ != releasesAtStart; });
  --stalled_;
  return released && !stopping_;
}

bool Record::Pause(std::chrono::milliseconds pause) {
  std::unique_lock<std::mutex> lock(mutex_);
  // wait_for returns the predicate, which is true when stopping, so the result is true only when
  // the whole pause passed.
  return !changed_.wait_for(lock, pause, [&] { return stopping_.load(); });
}

void Record::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex so that a waiter between its predicate check and its sleep cannot miss
    // the notify below.
    stopping_ = true;
  }
  changed_.notify_all();
}

std::vector<std::string> Record::Targets() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return targets_;
}

int Record::StalledCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stalled_;
}

Answer Decide(const std::string& root, const std::string& path, const std::optional<Rule>& rule) {
  using Failure = TestServer::Failure;
  using Kind = Answer::Kind;
  Answer answer;
  auto text = [&answer](int status, const char* reason, const char* words) {
    answer.kind = Kind::Text;
    answer.status = status;
    answer.reason = reason;
    answer.text = words;
    answer.body.clear();
    return answer;
  };
  // A slow rule keeps its default failure, NotFound, so it must not reach this switch.
  if (rule && !rule->slow) {
    switch (rule->failure) {
      case Failure::NotFound:
        return text(404, "Not Found", "not found\n");
      case Failure::ServerError:
        return text(500, "Internal Server Error", "server error\n");
      case Failure::Redirect:
        answer.kind = Kind::Redirect;
        answer.status = 302;
        answer.reason = "Found";
        answer.location = rule->location;
        return answer;
      case Failure::ShortBody:
      case Failure::Stall:
      case Failure::DropMidBody:
        break;  // the failures of the body, below
    }
  }
  // The status answers above need no file; every file answer falls back to a 404 when the file is
  // missing or refused.
  if (!ReadServedFile(root, path, &answer.body)) return text(404, "Not Found", "no such file\n");
  if (!rule) {
    answer.kind = Kind::File;
  } else if (rule->slow) {
    answer.kind = Kind::Slowly;
    answer.pause = rule->pause;
  } else if (rule->failure == Failure::ShortBody) {
    answer.kind = Kind::ShortBody;
  } else if (rule->failure == Failure::Stall) {
    answer.kind = Kind::Stall;
  } else {
    answer.kind = Kind::DropMidBody;
  }
  return answer;
}

bool ReadServedFile(const std::string& root, const std::string& urlPath, std::string* bytes) {
  if (urlPath.find('\0') != std::string::npos) return false;
  // Where '\' separates names (Windows), a URL path that holds one names no file: on Linux
  // the same path names a file with '\' in its name.
  if (fs::path::preferred_separator == '\\' && urlPath.find('\\') != std::string::npos) return false;
  // relative_path drops the leading '/', so "/upload/a b.dat" becomes "upload/a b.dat" and joins
  // below root rather than replacing it.
  fs::path relative = Utf8Path(urlPath).relative_path();
  for (const fs::path& part : relative) {
    // Any ".." component is refused, e.g. "/x/../../etc", so the file stays below root.
    if (part == "..") return false;
  }
  fs::path file = Utf8Path(root) / relative;
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return false;
  const std::uintmax_t size = fs::file_size(file, ec);
  if (ec) return false;
  std::ifstream in(file, std::ios::binary);
  bytes->resize(static_cast<size_t>(size));
  // An empty file gives true with empty bytes; a read that stops short gives false.
  return in && in.read(bytes->data(), static_cast<std::streamsize>(size)).gcount() ==
                   static_cast<std::streamsize>(size);
}

}  // namespace test_server
