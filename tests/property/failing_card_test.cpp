// The runner on a card that fails on purpose: a recorded run shows what reaches the card's
// driver (every file reported done was flushed, and its folder after its rename, before
// the success box), and a fault at every point of that recording leaves the card as the
// promise says.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tests/property/failing_card_fixture.h"

using namespace failing_card_test;

namespace {

TEST_F(FailingCardTest, EveryFileReportedDoneWasFlushedOnTheDriverBeforeTheSuccessBox) {
  ASSERT_TRUE(server_.ok());
  const CardRun run = Run(Fault{});
  if (!run.mounted) GTEST_SKIP() << "a FUSE card cannot be mounted here: " << run.problem;
  ASSERT_EQ(run.status, 0) << Account(run);
  if (std::getenv("TARVELLO_PROPERTY_SHOW")) std::printf("%s", Account(run).c_str());
  EXPECT_EQ(property::BrokenPromises(kCard, kMeant, run.after, property::Ended::AtSuccess),
            std::vector<std::string>{});
  EXPECT_EQ(UnflushedFiles(run), std::vector<std::string>{}) << Account(run);
}

TEST_F(FailingCardTest, AFaultAtEveryPointOfARecordedRunKeepsThePromise) {
  ASSERT_TRUE(server_.ok());
  const CardRun recorded = Run(Fault{});
  if (!recorded.mounted) GTEST_SKIP() << "a FUSE card cannot be mounted here: " << recorded.problem;
  ASSERT_EQ(recorded.status, 0) << Account(recorded);

  // Every point of the recording: the k-th request of each kind fails, the card fills up at
  // a few points of what was written, the driver goes away after each change, every flush
  // is slow.
  std::map<Op, int> counts;
  std::int64_t written = 0;
  for (const FailingCard::Request& request : recorded.requests) {
    ++counts[request.op];
    if (request.op == Op::Write) written += static_cast<std::int64_t>(request.data.size());
  }
  std::vector<Fault> faults;
  int changes = 0;
  for (const auto& [op, count] : counts) {
    changes += count;
    // A failed folder flush is the disabled case's.
    if (op == Op::FsyncDir) continue;
    for (int k = 1; k <= count; ++k) {
      Fault fault;
      fault.kind = Fault::Kind::FailNth;
      fault.op = op;
      fault.nth = k;
      faults.push_back(fault);
    }
  }
  for (std::int64_t byte : {std::int64_t{0}, std::int64_t{1}, std::int64_t{20000}, written / 2, written - 1}) {
    Fault fault;
    fault.kind = Fault::Kind::NoSpaceAt;
    fault.byte = byte;
    faults.push_back(fault);
  }
  for (int k = 1; k <= changes; ++k) {
    Fault fault;
    fault.kind = Fault::Kind::GoneAfter;
    fault.nth = k;
    faults.push_back(fault);
  }
  Fault slow;
  slow.kind = Fault::Kind::SlowFlush;
  slow.delay = std::chrono::milliseconds(1500);
  faults.push_back(slow);

  int failedRuns = 0, met = 0;
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.Describe());
    const CardRun run = Run(fault);
    met += run.fired;
    failedRuns += run.status == 1;
    if (std::getenv("TARVELLO_PROPERTY_SHOW")) std::printf("%s: exit %d\n", fault.Describe().c_str(), run.status);
    ExpectPromiseKept(fault, run, FolderFlushErrors::Count);
  }
  // A run's writes come in pieces as the network brings them, so a later write may not
  // come in every run: such a point meets no request.
  std::printf("fault points: %zu runs on the failing card, %d of them met their fault, %d ended at a failure box\n",
              faults.size(), met, failedRuns);
}

// An error on the flush of a file's folder, after its rename, leaves the rename's
// durability unknown, as a failed flush of the file's data does for its bytes: the run must
// not end at the success box.
TEST_F(FailingCardTest, AFailedFolderFlushFailsTheRun) {
  ASSERT_TRUE(server_.ok());
  const CardRun recorded = Run(Fault{});
  if (!recorded.mounted) GTEST_SKIP() << "a FUSE card cannot be mounted here: " << recorded.problem;
  ASSERT_EQ(recorded.status, 0) << Account(recorded);
  const auto folderFlushes = std::count_if(recorded.requests.begin(), recorded.requests.end(),
                                           [](const FailingCard::Request& request) { return request.op == Op::FsyncDir; });
  ASSERT_GT(folderFlushes, 0) << Account(recorded);
  std::vector<Fault> faults;
  for (int k = 1; k <= folderFlushes; ++k) {
    Fault fault;
    fault.kind = Fault::Kind::FailNth;
    fault.op = Op::FsyncDir;
    fault.nth = k;
    faults.push_back(fault);
  }
  // The card pulled after the renames, before the folder flushes.
  for (int k = static_cast<int>(recorded.requests.size()) - static_cast<int>(folderFlushes) - 2;
       k < static_cast<int>(recorded.requests.size()); ++k) {
    Fault fault;
    fault.kind = Fault::Kind::GoneAfter;
    fault.nth = k;
    faults.push_back(fault);
  }
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.Describe());
    const CardRun run = Run(fault);
    ExpectPromiseKept(fault, run, FolderFlushErrors::Count);
  }
}

}  // namespace
