// The card committer: files go in place in the order they were handed over, a failure
// discards everything after it, and discarding leaves targets as they were.
#include "platform/card_commit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "tests/support/commit_gate.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

class CardCommitTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(card.ok()); }

  // A complete file for `name` on the card, not yet committed.
  std::unique_ptr<CardFile> Finished(const std::string& name, const std::string& bytes) {
    auto file = std::make_unique<CardFile>();
    EXPECT_EQ(file->Create(FromUtf8(card.path()) + u"\\" + FromUtf8(name)), S_OK);
    EXPECT_EQ(file->Write(bytes.data(), bytes.size()), S_OK);
    return file;
  }

  HRESULT Outcome(CardCommitter& committer, std::size_t position) {
    HRESULT result = E_FAIL;
    EXPECT_TRUE(committer.Result(position, CardCommitter::Wait::UntilKnown, &result));
    return result;
  }

  std::string Content(const std::string& name) {
    std::string bytes;
    return ReadFileBytes(card.Join(name), &bytes) ? bytes : "<missing>";
  }

  ScopedTempDir card;
};

TEST_F(CardCommitTest, FilesThatWaitTogetherGoInPlaceInOrder) {
  ASSERT_TRUE(WriteFileBytes(card.Join("b.dat"), "old b"));
  CardCommitter committer;
  CommitGate gate;
  EXPECT_EQ(committer.Queue(Finished("a.dat", "new a")), 0u);
  ASSERT_TRUE(gate.WaitUntilHolding());
  // Handed over while the first batch is held: they go as one batch after it.
  EXPECT_EQ(committer.Queue(Finished("b.dat", "new b")), 1u);
  EXPECT_EQ(committer.Queue(Finished("c.dat", "")), 2u);
  HRESULT early = S_FALSE;
  EXPECT_FALSE(committer.Result(1, CardCommitter::Wait::No, &early)) << "not known while it waits";
  EXPECT_EQ(Content("b.dat"), "old b");
  gate.Open();

  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(Outcome(committer, i), S_OK) << i;
  EXPECT_EQ(Content("a.dat"), "new a");
  EXPECT_EQ(Content("b.dat"), "new b");
  EXPECT_EQ(Content("c.dat"), "");
  EXPECT_EQ(FolderEntries(card.path()), (std::set<std::string>{"a.dat", "b.dat", "c.dat"}));
}

TEST_F(CardCommitTest, AFailedFileDiscardsEveryLaterOne) {
  // A folder that is not empty cannot be replaced by a file: the rename fails.
  ASSERT_TRUE(WriteTreeFile(card.path(), "x.bin/inside", "keep"));
  ASSERT_TRUE(WriteFileBytes(card.Join("later.dat"), "old later"));
  CardCommitter committer;
  CommitGate gate;
  (void)committer.Queue(Finished("first.dat", "new first"));
  ASSERT_TRUE(gate.WaitUntilHolding());
  (void)committer.Queue(Finished("x.bin", "new x"));
  (void)committer.Queue(Finished("later.dat", "new later"));
  gate.Open();

  EXPECT_EQ(Outcome(committer, 0), S_OK);
  EXPECT_EQ(Outcome(committer, 1), STG_E_WRITEFAULT);
  EXPECT_EQ(Outcome(committer, 2), E_ABORT);
  // Handed over after the failure: never even queued.
  EXPECT_EQ(Outcome(committer, committer.Queue(Finished("after.dat", "new after"))), E_ABORT);
  EXPECT_EQ(Content("first.dat"), "new first");
  EXPECT_EQ(Content("x.bin/inside"), "keep");
  EXPECT_EQ(Content("later.dat"), "old later");
  EXPECT_EQ(FolderEntries(card.path()), (std::set<std::string>{"first.dat", "later.dat", "x.bin"})) << "no temporary is left";
}

TEST_F(CardCommitTest, DiscardingLetsTheHeldBatchFinishAndDropsTheRest) {
  ASSERT_TRUE(WriteFileBytes(card.Join("queued.dat"), "old queued"));
  CardCommitter committer;
  CommitGate gate;
  (void)committer.Queue(Finished("held.dat", "new held"));
  ASSERT_TRUE(gate.WaitUntilHolding());
  (void)committer.Queue(Finished("queued.dat", "new queued"));
  std::thread opener([&] {
    HRESULT unknown = S_FALSE;
    // The queued file is discarded at once; the held batch is what DiscardQueued waits for.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!committer.Result(1, CardCommitter::Wait::No, &unknown) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    gate.Open();
  });
  committer.DiscardQueued();
  opener.join();

  EXPECT_EQ(Outcome(committer, 0), S_OK);
  EXPECT_EQ(Outcome(committer, 1), E_ABORT);
  EXPECT_EQ(Content("held.dat"), "new held");
  EXPECT_EQ(Content("queued.dat"), "old queued");
  EXPECT_EQ(FolderEntries(card.path()), (std::set<std::string>{"held.dat", "queued.dat"}));
}

}  // namespace
