// One generated run (see property_run.h).
#include "tests/property/property_run.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <set>

#include "tests/property/card_promise.h"
#include "tests/property/hostile_server.h"
#include "tests/property/update_plan.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace property {
namespace {

using Clock = std::chrono::steady_clock;

// Text for an account: control bytes and long stretches shown in short.
std::string Shown(const std::string& text, std::size_t longest = 2000) {
  // Only the first `longest` bytes are shown; a newline is written as a visible \n and then kept
  // as a real line break, so the account still reads line by line.
  std::string out;
  for (unsigned char c : text.substr(0, longest)) {
    if (c == '\n') {
      out += "\\n\n";
    } else if (c < 0x20 || c == 0x7F) {
      // Control bytes and DEL become \x and two lowercase hex digits: 0x1B gives high nibble 1 and
      // low nibble 11, so "\x1b".
      static const char kHex[] = "0123456789abcdef";
      out += std::string("\\x") + kHex[c >> 4] + kHex[c & 0xF];
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  // The note gives the whole text's size, not the shown part's: a 5000-byte text at the default
  // shows 2000 bytes, then "... (5000 bytes)".
  if (text.size() > longest) out += "... (" + std::to_string(text.size()) + " bytes)";
  return out;
}

bool IsTemporaryName(const std::string& path) {
  // With no '/' in the path, rfind gives npos and npos + 1 wraps to 0, so a bare name is taken
  // whole.
  const std::string name = path.substr(path.rfind('/') + 1);
  // Counted as temporary: the one fixed name, or a name that starts with a dot and ends in .part.
  return name == "edog4406.tmp" || (name.starts_with(".") && name.ends_with(".part"));
}

}  // namespace

// Each problem is pushed onto `broken` as one line and checking goes on. Only a failure to set up
// the card, the server or the child returns early, leaving status at -1.
SeedOutcome RunSeed(std::uint64_t seed, const Runner& runner) {
  SeedOutcome outcome;
  outcome.seed = seed;
  const UpdatePlan plan = MakeUpdatePlan(seed);
  outcome.firmware = plan.update == Update::Firmware;
  ScopedTempDir run;
  const std::string card = run.Join("card");
  if (!run.ok() || ::mkdir(card.c_str(), 0755) != 0) {
    outcome.broken.push_back("no card folder could be made");
    return outcome;
  }
  // A file that cannot be placed is recorded, but the run still goes ahead on what was written.
  for (const auto& [path, bytes] : plan.card) {
    if (!WriteTreeFile(card, path, bytes)) outcome.broken.push_back("could not put " + path + " on the card");
  }

  // Replies need the port for absolute redirect locations, but it is known only once the server is
  // up. The runner starts after the store, so no request reads 0; the atomic covers the connection
  // threads' reads.
  std::atomic<int> port{0};
  HostileServer server([&plan, &port](const std::string& path) { return ServedReply(plan, path, port.load()); });
  if (!server.ok()) {
    outcome.broken.push_back("the server did not start");
    return outcome;
  }
  port.store(server.Port());
  std::string replies;
  std::chrono::milliseconds bound{0};
  // Besides the expected status, this fills the replies' summaries for the account and the time
  // bound that the wait below uses.
  outcome.expected = ExpectedStatus(plan, port.load(), &replies, &bound);
  outcome.account = plan.summary + "manifest:\n" + Shown(plan.manifest) + "\nreplies:\n" + replies;

  // The runner starts from a launcher that measures its peak memory (peak_memory.cpp) and
  // writes the figure outside the run's folder.
  ScopedTempDir measured;
  const std::string report = measured.Join("peak");
  ChildOptions options;
  options.program = TARVELLO_PEAK_MEMORY_PATH;
  // The launcher takes the report path, then the program and its arguments: runner.arguments come
  // before the runner's own, and --firmware comes last.
  options.arguments = {report, runner.program};
  options.arguments.insert(options.arguments.end(), runner.arguments.begin(), runner.arguments.end());
  if (plan.update == Update::Firmware) options.arguments.push_back("--firmware");
  options.directory = card;
  options.environment = {{"TARVELLO_UPDATE_HOST", "127.0.0.1:" + std::to_string(port.load())}};
  options.unsetEnvironment = {"DISPLAY"};
  const auto started = Clock::now();
  {
    ChildProcess child(options);
    if (!child.ok()) {
      outcome.broken.push_back("the runner did not start");
      return outcome;
    }
    // On a timeout or a signal, status stays -1, and the exit-status checks below skip the run.
    if (!child.WaitForExit(bound)) {
      outcome.broken.push_back("the run did not end within " + std::to_string(bound.count()) + " ms");
    } else if (!child.Exited()) {
      outcome.broken.push_back("the runner ended by " + child.Describe());
    } else {
      outcome.status = child.ExitCode();
    }
    outcome.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    outcome.account += "runner (" + child.Describe() + " after " + std::to_string(outcome.took.count()) +
                       " ms):\n" + Shown(child.out(), 4000) + "\nboxes:\n" + Shown(child.err());
    const std::string& boxes = child.err();
    const bool firmware = plan.update == Update::Firmware;
    // "數據更新成功！" ends a data update, "程序下載成功" a firmware update; their failure
    // boxes carry codes 1001-1004 and 2001-2005.
    const std::string success = firmware ? "\xe7\xa8\x8b\xe5\xba\x8f\xe4\xb8\x8b\xe8\xbc\x89\xe6\x88\x90\xe5\x8a\x9f\n"
                                         : "\xe6\x95\xb8\xe6\x93\x9a\xe6\x9b\xb4\xe6\x96\xb0\xe6\x88\x90\xe5\x8a\x9f\xef\xbc\x81\n";
    // Exit 0 needs the error stream to be exactly the one success line, with nothing else on it.
    if (outcome.status == 0 && boxes != success) outcome.broken.push_back("exit 0 without the success box alone");
    // Exactly one line means the first newline is the last byte. A stream with no newline gives
    // npos + 1 = 0, which fails unless the stream is empty, and an empty one then lacks the code
    // prefix.
    if (outcome.status == 1 &&
        (boxes.find('\n') + 1 != boxes.size() || boxes.find(firmware ? "<200" : "<100") == std::string::npos))
      outcome.broken.push_back("exit 1 without one failure box");
    // A report that is missing or unreadable yields 0, which is then recorded as unmeasured rather
    // than as within the bound.
    if (child.ok() && outcome.status >= 0) {
      std::string figure;
      outcome.peakKiB = ReadFileBytes(report, &figure) ? std::strtoull(figure.c_str(), nullptr, 10) : 0;
      outcome.account += "\npeak resident set: " + std::to_string(outcome.peakKiB) + " KiB (bound " +
                         std::to_string(runner.peakMemoryKiB) + " KiB)\n";
      if (outcome.peakKiB == 0) {
        outcome.broken.push_back("the runner's peak memory was not measured");
      } else if (kMemoryBoundHolds && outcome.peakKiB > runner.peakMemoryKiB) {
        outcome.broken.push_back("the runner's peak resident set was " + std::to_string(outcome.peakKiB) +
                                 " KiB, above the bound of " + std::to_string(runner.peakMemoryKiB) + " KiB");
      }
    }
  }  // the runner is gone: nothing more can change on the card

  if (outcome.status != -1 && outcome.status != 0 && outcome.status != 1)
    outcome.broken.push_back("exit status " + std::to_string(outcome.status));
  // An expected value of -1 means either ending is sound, so only a fixed expectation is compared.
  if (outcome.expected >= 0 && outcome.status >= 0 && outcome.status != outcome.expected)
    outcome.broken.push_back("ended with exit " + std::to_string(outcome.status) + " where a sound runner ends with " +
                             std::to_string(outcome.expected));
  std::vector<std::string> others;
  const Tree after = ReadCard(card, &others);
  for (const std::string& other : others) outcome.broken.push_back(other + ": neither a file nor a folder");
  for (const auto& [path, bytes] : after)
    if (IsTemporaryName(path) && !plan.card.count(path)) outcome.broken.push_back(path + ": a temporary left behind");
  for (std::string& line : BrokenPromises(plan.card, plan.meant, after,
                                          outcome.status == 0 ? Ended::AtSuccess : Ended::Otherwise))
    outcome.broken.push_back(std::move(line));
  // The memory report lives in its own temporary folder, so it does not trip this check that the
  // run folder holds only the card.
  if (FolderEntries(run.path()) != std::set<std::string>{"card"})
    outcome.broken.push_back("something was written beside the card folder");
  for (std::string& line : server.Violations()) outcome.broken.push_back(std::move(line));
  const std::vector<std::string> requests = server.Requests();
  // When the identity file must be refused, even one request breaks the promise; the first request
  // is shown, cut to 300 bytes.
  if (plan.identity == Verdict::Bad && !requests.empty())
    outcome.broken.push_back("the card names no device the runner may take, yet it asked the server for " +
                             Shown(requests.front(), 300));
  std::string asked;
  for (const std::string& path : requests) asked += "  " + Shown(path, 300) + "\n";
  outcome.account += "\nasked for:\n" + asked;
  return outcome;
}

}  // namespace property
