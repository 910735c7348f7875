// Test support for the runs on the card that fails on purpose: one update (old files on
// the card, new ones behind a plain server), run by the real runner, or another program, on
// a fresh FailingCard, with what the driver saw and what the card holds afterwards; and the
// checks of the promise on such a run. TARVELLO_PROPERTY_SHOW=1 prints the recording of a
// sound run and the end of each faulty one.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "tests/property/card_promise.h"
#include "tests/property/failing_card.h"
#include "tests/property/hostile_server.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace failing_card_test {

using property::FailingCard;
using property::Tree;
using Clock = std::chrono::steady_clock;
using Fault = FailingCard::Fault;
using Op = FailingCard::Op;

// A run on a sound card ends well within this, a slow flush included.
constexpr auto kRunBound = std::chrono::seconds(60);

// One update: a file replaced at the root, one in a folder that exists, one in a folder the
// run makes, and an empty new one.
// `size` bytes that differ from offset to offset, so that a misplaced piece shows.
inline std::string Pattern(std::size_t size, unsigned salt) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 251 + salt) & 0xFF);
  return bytes;
}

const Tree kMeant = {{"one.dat", Pattern(20000, 1)},
                     {"d/two.dat", Pattern(150000, 2)},
                     {"new/three.dat", "333"},
                     {"four.dat", ""}};
const Tree kCard = {{"one.dat", "old one"}, {"d/two.dat", "old two"}, {"keep.txt", "not listed"}};
constexpr const char* kManifest =
    "<TW>\r\n<Total>4</Total>\r\n<File>one.dat</File>\r\n<File>d:two.dat</File>\r\n"
    "<File>new:three.dat</File>\r\n<File>four.dat</File>\r\n</TW>\r\n";

inline property::Reply Plain(const std::string& body) {
  property::Reply reply;
  reply.pieces.push_back({std::chrono::milliseconds(0), "HTTP/1.1 200 OK\r\nContent-Length: " +
                                                            std::to_string(body.size()) + "\r\n\r\n" + body});
  return reply;
}

struct CardRun {
  bool mounted = false;
  std::string problem;
  int status = -1;  // -1: did not end within its bound
  std::string out, err;
  Clock::time_point box;  // when the box's text reached standard error
  std::vector<FailingCard::Request> requests;
  bool fired = false;
  Tree after;
  std::vector<std::string> others;
  // The node of every file and folder on the card before the run, by its path from the
  // card's root ("/d/two.dat"; the root is "/").
  std::map<std::string, ino_t> nodes;
};

// What runs on the card: the runner by default.
struct Program {
  std::string path = TARVELLO_CLI_PATH;
  std::vector<std::string> arguments;
};

inline std::map<std::string, ino_t> NodesBelow(const std::string& root) {
  namespace fs = std::filesystem;
  std::map<std::string, ino_t> nodes;
  struct stat info {};
  if (::lstat(root.c_str(), &info) == 0) nodes["/"] = info.st_ino;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (::lstat(it->path().c_str(), &info) == 0)
      nodes["/" + fs::relative(it->path(), root, ec).generic_string()] = info.st_ino;
  }
  return nodes;
}

// Whether a folder flush that the driver answered with an error counts as one that failed
// (LetPass: a check that looks at the data's flushes alone).
enum class FolderFlushErrors { Count, LetPass };

inline bool IsTemporary(const std::string& path) {
  const std::string name = path.substr(path.rfind('/') + 1);
  return name == "edog4406.tmp" || (name.starts_with(".") && name.ends_with(".part"));
}

class FailingCardTest : public testing::Test {
 protected:
  CardRun Run(const Fault& fault, const Program& program = Program()) {
    CardRun run;
    ScopedTempDir folder;
    const std::string backing = folder.Join("backing"), mount = folder.Join("mnt");
    if (!folder.ok() || ::mkdir(backing.c_str(), 0755) != 0 || ::mkdir(mount.c_str(), 0755) != 0) return run;
    for (const auto& [path, bytes] : kCard) EXPECT_TRUE(WriteTreeFile(backing, path, bytes)) << path;
    run.nodes = NodesBelow(backing);
    FailingCard card(backing, mount, fault);
    run.mounted = card.mounted();
    run.problem = card.problem();
    if (!run.mounted) return run;
    {
      ChildOptions options;
      options.program = program.path;
      options.arguments = program.arguments;
      options.directory = mount;
      options.environment = {{"TARVELLO_UPDATE_HOST", "127.0.0.1:" + std::to_string(server_.Port())}};
      options.unsetEnvironment = {"DISPLAY"};
      ChildProcess child(options);
      const auto end = Clock::now() + kRunBound;
      bool running = child.ok();
      while (running && Clock::now() < end) {
        running = child.Pump(std::chrono::milliseconds(5));
        if (run.box == Clock::time_point() && !child.err().empty()) run.box = Clock::now();
      }
      if (!running && child.ok() && child.WaitForExit(std::chrono::milliseconds(1000)) && child.Exited())
        run.status = child.ExitCode();
      if (run.box == Clock::time_point()) run.box = Clock::now();
      run.out = child.out();
      run.err = child.err();
    }  // the runner is gone
    card.Unmount();
    run.requests = card.Requests();
    run.fired = card.FaultFired();
    run.after = property::ReadCard(backing, &run.others);
    return run;
  }

  std::string Account(const CardRun& run) const {
    std::string text = "exit " + std::to_string(run.status) + "\n" + run.out + run.err + "requests:\n";
    for (const FailingCard::Request& request : run.requests) {
      text += std::string("  ") + FailingCard::OpName(request.op) + " " + request.path;
      if (!request.to.empty()) text += " -> " + request.to;
      if (request.op == Op::Write) text += " @" + std::to_string(request.offset) + "+" + std::to_string(request.data.size());
      if (request.result != 0) text += " = " + std::to_string(request.result) + (request.injected ? " (injected)" : "");
      text += " [node " + std::to_string(request.node) + "]\n";
    }
    return text;
  }

  // What the recording of a run that ended at the success box must show: each listed file
  // renamed into place after a flush of its data, and its folder flushed after the rename
  // (a new folder's parent after the folder was made), all before the box.
  std::vector<std::string> UnflushedFiles(const CardRun& run, FolderFlushErrors errors = FolderFlushErrors::Count) const {
    std::vector<std::string> missing;
    const auto& requests = run.requests;
    auto folderFlushAfter = [&](const std::string& folder, std::size_t from) {
      for (std::size_t i = from; i < requests.size(); ++i)
        if (requests[i].op == Op::FsyncDir && requests[i].path == folder &&
            (requests[i].result == 0 || errors == FolderFlushErrors::LetPass) && requests[i].at <= run.box)
          return true;
      return false;
    };
    for (const auto& [path, bytes] : kMeant) {
      const std::string target = "/" + path;
      const std::string folder = path.find('/') == std::string::npos ? "/" : "/" + path.substr(0, path.rfind('/'));
      std::size_t rename = requests.size();
      for (std::size_t i = 0; i < requests.size(); ++i)
        if (requests[i].op == Op::Rename && requests[i].to == target && requests[i].result == 0) rename = i;
      if (rename == requests.size()) {
        missing.push_back(path + ": never renamed into place");
        continue;
      }
      bool flushed = false;
      for (std::size_t i = 0; i < rename; ++i)
        flushed = flushed || (requests[i].op == Op::Fsync && requests[i].node == requests[rename].node &&
                              requests[i].result == 0);
      if (!flushed) missing.push_back(path + ": no flush of its data reached the driver before its rename");
      if (!folderFlushAfter(folder, rename))
        missing.push_back(path + ": no flush of its folder reached the driver after its rename, before the box");
    }
    for (std::size_t i = 0; i < requests.size(); ++i) {
      if (requests[i].op != Op::Mkdir || requests[i].result != 0) continue;
      const std::string& made = requests[i].path;
      const std::string parent = made.rfind('/') == 0 ? "/" : made.substr(0, made.rfind('/'));
      if (!folderFlushAfter(parent, i)) missing.push_back(made + ": a new folder whose parent was never flushed after it");
    }
    return missing;
  }

  // The promise after a run with `fault`: the run ended in time, the card holds old or new
  // bytes and no temporary (but what a driver refused to remove), and a run that ended at
  // the success box had every file flushed and took no failed flush for a good one.
  void ExpectPromiseKept(const Fault& fault, const CardRun& run, FolderFlushErrors errors) {
    ASSERT_TRUE(run.mounted) << run.problem;
    ASSERT_NE(run.status, -1) << "the run did not end within its bound\n" << Account(run);
    EXPECT_TRUE(run.status == 0 || run.status == 1) << Account(run);
    const bool removalRefused = run.fired && (fault.kind == Fault::Kind::GoneAfter ||
                                              (fault.kind == Fault::Kind::FailNth && fault.op == Op::Unlink));
    Tree after = run.after;
    if (removalRefused) {
      // A driver that has gone, or refuses a removal, keeps what the run could not remove:
      // the next run on the card sweeps it.
      std::erase_if(after, [](const auto& entry) { return IsTemporary(entry.first); });
    }
    const property::Ended ended = run.status == 0 ? property::Ended::AtSuccess : property::Ended::Otherwise;
    EXPECT_EQ(property::BrokenPromises(kCard, kMeant, after, ended), std::vector<std::string>{}) << Account(run);
    EXPECT_EQ(run.others, std::vector<std::string>{});
    if (run.status == 0) {
      EXPECT_EQ(UnflushedFiles(run, errors), std::vector<std::string>{}) << Account(run);
      // A flush that failed leaves the file's durability unknown: no success after one.
      for (const FailingCard::Request& request : run.requests) {
        const bool flush = (request.op == Op::FsyncDir && errors == FolderFlushErrors::Count) ||
                           ((request.op == Op::Fsync || request.op == Op::Flush) && request.writable);
        EXPECT_FALSE(flush && request.injected && !request.path.ends_with("/edog4406.tmp"))
            << "the success box after a failed " << FailingCard::OpName(request.op) << " of " << request.path << "\n"
            << Account(run);
      }
    }
  }

  property::HostileServer server_{[](const std::string& path) {
    if (path == "/upload/edog_config.ini") return Plain(kManifest);
    constexpr std::string_view kFiles = "/upload/TW/";
    if (path.starts_with(kFiles)) {
      auto it = kMeant.find(path.substr(kFiles.size()));
      if (it != kMeant.end()) return Plain(it->second);
    }
    property::Reply missing = Plain("");
    missing.pieces[0].bytes = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
    return missing;
  }};
};

}  // namespace failing_card_test
