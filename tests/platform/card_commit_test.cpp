// The card writer and its committer: a file replaces its target only when committed, its
// name reaches the card as written; files go in place in the order they were handed over,
// a failure discards everything after it, and discarding leaves targets as they were.
#include "platform/files/card_commit.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "platform/files/file_system.h"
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

constexpr auto kAnyWrite =
    std::filesystem::perms::owner_write | std::filesystem::perms::group_write | std::filesystem::perms::others_write;

// Whether names that differ only in letter case name one file, as on Windows.
#ifdef _WIN32
constexpr bool kNamesIgnoreCase = true;
#else
constexpr bool kNamesIgnoreCase = false;
#endif

// A fresh card made the current directory, as in a run, for the card file by itself.
struct InCard {
  ScopedTempDir card;
  ScopedCurrentDir inside{card.path()};

  [[nodiscard]] bool ok() const { return card.ok() && inside.ok(); }
  // The path a run builds for `relative` ('\\'-separated, UTF-8).
  static CString Path(const std::string& relative) { return GetCurrentDirectoryString() + u"\\" + FromUtf8(relative); }
};

TEST(CardFileTest, CommittedFileReplacesItsTargetUnderItsOwnName) {
  enum class Old { None, Writable, ReadOnly };
  struct Row {
    const char* name;
    std::string folder;  // made first, '/'-separated; "" for the card's top
    std::string file;    // the target's name in it
    Old old;
    CardFile::Durability durability;
  };
  const std::string longName = std::string(246, 'n') + ".bin";
  const Row rows[] = {
      {"new file", "", "data.bin", Old::None, CardFile::Durability::OnDevice},
      {"older file replaced", "", "map.dat", Old::Writable, CardFile::Durability::OnDevice},
      {"older file replaced without a flush", "", "edog4406.tmp", Old::Writable, CardFile::Durability::NotFlushed},
      // Replaced as on every system: a read-only copy on the card must not stop the update.
      {"read-only older file replaced", "", "locked.dat", Old::ReadOnly, CardFile::Durability::OnDevice},
      {"accented name", "", "caf\xC3\xA9 r\xC3\xA9sum\xC3\xA9.txt", Old::Writable, CardFile::Durability::OnDevice},
      {"Chinese names", "\xE8\xB3\x87\xE6\x96\x99", "\xE5\x8D\xA1.bin", Old::Writable, CardFile::Durability::OnDevice},
      {"name outside the Basic Multilingual Plane", "", "\xF0\x9F\x98\x80.bin", Old::None, CardFile::Durability::OnDevice},
      // Its temporary's name must be shortened to fit the 255 the file system allows.
      {"name of 250 characters", "deep/er", longName, Old::Writable, CardFile::Durability::OnDevice},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    InCard space;
    ASSERT_TRUE(space.ok());
    const ScopedTempDir& card = space.card;
    const std::string folder = row.folder.empty() ? card.path() : card.Join(row.folder);
    const std::string target = card.Join(row.folder.empty() ? row.file : row.folder + "/" + row.file);
    std::error_code ec;
    std::filesystem::create_directories(PathFromUtf8(folder), ec);
    ASSERT_FALSE(ec);
    if (row.old != Old::None) {
      ASSERT_TRUE(WriteFileBytes(target, "older"));
    }
    if (row.old == Old::ReadOnly) {
      std::filesystem::permissions(PathFromUtf8(target), kAnyWrite, std::filesystem::perm_options::remove, ec);
      ASSERT_FALSE(ec);
      ASSERT_EQ(GetFileAttributesW(FromUtf8(target)), FILE_ATTRIBUTE_READONLY);
    }
    std::string relative = row.folder.empty() ? row.file : row.folder + "\\" + row.file;
    std::replace(relative.begin(), relative.end(), '/', '\\');

    CardFile file;
    ASSERT_EQ(file.Create(InCard::Path(relative)), S_OK);
    const std::string body = "new " + std::string(row.name);
    ASSERT_EQ(file.Write(body.data(), 4), S_OK);
    ASSERT_EQ(file.Write(body.data() + 4, body.size() - 4), S_OK);
    EXPECT_EQ(file.Size(), body.size());
    std::string bytes;
    EXPECT_EQ(ReadFileBytes(target, &bytes) ? bytes : "<missing>", row.old == Old::None ? "<missing>" : "older")
        << "the target changes only with the commit";
    ASSERT_EQ(file.Commit(row.durability), S_OK);
    ASSERT_TRUE(ReadFileBytes(target, &bytes));
    EXPECT_EQ(bytes, body);
    EXPECT_EQ(FolderEntries(folder), std::set<std::string>{row.file}) << "no temporary is left";
    EXPECT_EQ(file.Commit(), E_FAIL) << "a committed file is done";
    EXPECT_EQ(file.Write("x", 1), E_FAIL);
  }
}

TEST(CardFileTest, WhatNamesNoFileToWriteLeavesTheCardAlone) {
  InCard space;
  ASSERT_TRUE(space.ok());
  const ScopedTempDir& card = space.card;
  ASSERT_TRUE(WriteFileBytes(card.Join("file.dat"), "kept"));
  struct Row {
    const char* name;
    CString path;
    HRESULT expected;
  };
  const Row rows[] = {
      {"empty path", CString(), E_INVALIDARG},
      {"NUL in the name", CString(std::u16string(u"a\0b.dat", 7)), E_INVALIDARG},
      {"NUL in a folder", InCard::Path("x") + CString(std::u16string(u"\0\\a.dat", 7)), E_INVALIDARG},
      {"path of a folder", InCard::Path("sub\\"), STG_E_WRITEFAULT},
      {"parent as the name", InCard::Path("sub\\.."), E_INVALIDARG},
      {"missing folder", InCard::Path("missing\\a.dat"), STG_E_WRITEFAULT},
      {"a file as a folder", InCard::Path("file.dat\\a.dat"), STG_E_WRITEFAULT},
      {"a way up out of the card", InCard::Path("..\\escaped.dat"), STG_E_WRITEFAULT},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CardFile file;
    EXPECT_EQ(file.Create(row.path), row.expected);
    EXPECT_EQ(file.Write("x", 1), E_FAIL);
    EXPECT_EQ(file.Commit(), E_FAIL);
  }
  EXPECT_EQ(FolderEntries(card.path()), std::set<std::string>{"file.dat"});
  EXPECT_EQ(ReadTreeFile(card.path(), "file.dat"), "kept");
  EXPECT_FALSE(std::filesystem::exists(PathFromUtf8(card.path()).parent_path() / "escaped.dat"));
}

TEST(CardFileTest, FileThatIsNotCommittedLeavesTheTargetAsItWas) {
  InCard space;
  ASSERT_TRUE(space.ok());
  const ScopedTempDir& card = space.card;
  ASSERT_TRUE(WriteFileBytes(card.Join("map.dat"), "older"));
  {
    CardFile file;
    ASSERT_EQ(file.Create(InCard::Path("map.dat")), S_OK);
    ASSERT_EQ(file.Write("new", 3), S_OK);
    EXPECT_EQ(FolderEntries(card.path()).size(), 2u) << "the temporary stands beside the target";
  }
  EXPECT_EQ(FolderEntries(card.path()), std::set<std::string>{"map.dat"});
  EXPECT_EQ(ReadTreeFile(card.path(), "map.dat"), "older");
}

// A process killed mid-file cannot remove its temporary; the next write of the same target
// does, and leaves every other name alone.
TEST(CardFileTest, CreateRemovesTheTemporariesAnEarlierWriteOfItsTargetLeft) {
  InCard space;
  ASSERT_TRUE(space.ok());
  const ScopedTempDir& card = space.card;
  std::set<std::string> stale = {".map.dat.Ab3xYz.part", ".map.dat.000000.part"};
  std::set<std::string> kept = {
      "map.dat.Ab3xYz.part",        // no leading dot
      ".map.dat.Ab3xY.part",        // five characters
      ".map.dat.Ab3x-z.part",       // not from the alphabet of the random part
      ".map.dat.Ab3xYz.partial",    // another suffix
      ".other.dat.Ab3xYz.part",     // another file's
      ".map.dat.Ab3xYz.part.keep",  // the user's own
  };
  // Where "MAP.DAT" is the same file as "map.dat", so are their temporaries.
  (kNamesIgnoreCase ? stale : kept).insert(".MAP.DAT.Ab3xYz.PART");
  for (const std::set<std::string>* names : {&stale, &kept}) {
    for (const std::string& name : *names) ASSERT_TRUE(WriteFileBytes(card.Join(name), "left over"));
  }
  CardFile file;
  ASSERT_EQ(file.Create(InCard::Path("map.dat")), S_OK);
  std::set<std::string> after = FolderEntries(card.path());
  for (const std::string& name : kept) EXPECT_EQ(after.erase(name), 1u) << name << " was removed";
  ASSERT_EQ(after.size(), 1u) << "the stale ones are removed, only the new temporary is added";
  EXPECT_TRUE(after.begin()->starts_with(".map.dat.") && after.begin()->ends_with(".part")) << *after.begin();
}

// The sweep of stale temporaries before each write takes nothing this process is writing
// or has put in place: one target written twice (a file listed twice), two long names
// that start alike, and a target named like the next target's temporary all end whole.
TEST(CardFileTest, TheSweepSparesWhatThisProcessWritesAndHasPutInPlace) {
  enum class First { WaitsInTheQueue, IsInPlace };
  struct Row {
    const char* name;
    std::string first;
    std::string second;
    First moment;  // of the first file, when the second is started
  };
  // Longer than a temporary's name holds whole.
  const std::string alike(243, 'n');
  const Row rows[] = {
      {"one target twice", "map.dat", "map.dat", First::WaitsInTheQueue},
      {"one target twice, the first in place", "map.dat", "map.dat", First::IsInPlace},
      {"long names that start alike", alike + "a.bin", alike + "b.bin", First::WaitsInTheQueue},
      {"a target named like the next one's temporary", ".readme.txt.AAAAAA.part", "readme.txt", First::IsInPlace},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    InCard space;
    ASSERT_TRUE(space.ok());
    auto write = [](const std::string& name, const std::string& bytes) {
      auto file = std::make_unique<CardFile>();
      EXPECT_EQ(file->Create(InCard::Path(name)), S_OK);
      EXPECT_EQ(file->Write(bytes.data(), bytes.size()), S_OK);
      return file;
    };
    CardCommitter committer;
    std::optional<CommitGate> gate(std::in_place);
    (void)committer.Queue(write(row.first, "first"));
    ASSERT_TRUE(gate->WaitUntilHolding());
    if (row.moment == First::IsInPlace) {
      gate.reset();
      HRESULT placed = E_FAIL;
      ASSERT_TRUE(committer.Result(0, CardCommitter::Wait::UntilKnown, &placed));
      ASSERT_EQ(placed, S_OK);
    }
    (void)committer.Queue(write(row.second, "second"));
    gate.reset();

    for (std::size_t i = 0; i < 2; ++i) {
      HRESULT result = E_FAIL;
      EXPECT_TRUE(committer.Result(i, CardCommitter::Wait::UntilKnown, &result));
      EXPECT_EQ(result, S_OK) << "file " << i;
    }
    const bool same = row.first == row.second;
    const std::set<std::string> entries =
        same ? std::set<std::string>{row.first} : std::set<std::string>{row.first, row.second};
    EXPECT_EQ(FolderEntries(space.card.path()), entries) << "no temporary is left";
    EXPECT_EQ(ReadTreeFile(space.card.path(), row.first), same ? "second" : "first");
    EXPECT_EQ(ReadTreeFile(space.card.path(), row.second), "second");
  }
}

// A name too long for its temporary's name to hold whole still has temporaries of its own:
// what a killed write of it left is removed by the next write of that name, never by a
// write of a name that only starts the same.
TEST(CardFileTest, LongNamesThatStartAlikeHaveTemporariesOfTheirOwn) {
  InCard space;
  ASSERT_TRUE(space.ok());
  const std::string alike(243, 'n');
  std::string leftOver;
  {
    CardFile killed;
    ASSERT_EQ(killed.Create(InCard::Path(alike + "a.bin")), S_OK);
    const std::set<std::string> entries = FolderEntries(space.card.path());
    ASSERT_EQ(entries.size(), 1u);
    leftOver = *entries.begin();
  }
  EXPECT_LE(leftOver.size(), 255u);
  // As a write whose process was killed leaves it.
  ASSERT_TRUE(WriteFileBytes(space.card.Join(leftOver), "left over"));
  {
    CardFile other;
    ASSERT_EQ(other.Create(InCard::Path(alike + "b.bin")), S_OK);
    EXPECT_TRUE(FolderEntries(space.card.path()).contains(leftOver)) << "another name's temporary is left alone";
  }
  CardFile same;
  ASSERT_EQ(same.Create(InCard::Path(alike + "a.bin")), S_OK);
  EXPECT_FALSE(FolderEntries(space.card.path()).contains(leftOver)) << "its own target's is removed";
}

}  // namespace

#ifndef _WIN32
// What reached the system's flushes while a test looked: the file or folder of each fsync,
// the file system of each syncfs. Defined here, fsync and syncfs stand in for the C
// library's in the whole test program; they note the call and pass it on unchanged.
namespace {

struct FlushRecord {
  std::mutex mutex;
  bool recording = false;
  std::set<std::pair<dev_t, ino_t>> flushed;
  std::set<dev_t> systems;
};

// Never destroyed: a flush may come from any thread until the process ends.
FlushRecord& Flushes() {
  static auto* record = new FlushRecord;
  return *record;
}

void NoteFlush(int fd, bool wholeSystem) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return;
  FlushRecord& record = Flushes();
  std::lock_guard<std::mutex> lock(record.mutex);
  if (!record.recording) return;
  if (wholeSystem) {
    record.systems.insert(info.st_dev);
  } else {
    record.flushed.insert({info.st_dev, info.st_ino});
  }
}

}  // namespace

extern "C" int fsync(int fd) {
  NoteFlush(fd, false);
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int syncfs(int fd) noexcept {
  NoteFlush(fd, true);
  return static_cast<int>(::syscall(SYS_syncfs, fd));
}

namespace {

// Notes the flushes made while it lives.
class FlushRecorder {
 public:
  FlushRecorder() {
    FlushRecord& record = Flushes();
    std::lock_guard<std::mutex> lock(record.mutex);
    record.flushed.clear();
    record.systems.clear();
    record.recording = true;
  }
  FlushRecorder(const FlushRecorder&) = delete;
  FlushRecorder& operator=(const FlushRecorder&) = delete;
  ~FlushRecorder() {
    FlushRecord& record = Flushes();
    std::lock_guard<std::mutex> lock(record.mutex);
    record.recording = false;
  }

  // Whether what `path` names reached the device since the recorder started: flushed by
  // itself or with its whole file system.
  bool Flushed(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    FlushRecord& record = Flushes();
    std::lock_guard<std::mutex> lock(record.mutex);
    return record.systems.contains(info.st_dev) || record.flushed.contains({info.st_dev, info.st_ino});
  }
};

// A folder made for a file is held only by its own entry in the folder above it: before the
// file counts as done, that entry has been flushed too, for every folder the run made on
// the way, whether the file goes in place by itself or with others.
TEST(CardFileTest, TheFoldersMadeForAFileReachTheDeviceBeforeTheFileIsDone) {
  enum class Way { ByItself, AloneInABatch, InABatchOfTwo };
  struct Row {
    const char* name;
    Way way;
  };
  const Row rows[] = {
      {"committed by itself", Way::ByItself},
      {"alone in the committer's batch", Way::AloneInABatch},
      {"in the committer's batch of two", Way::InABatchOfTwo},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    InCard space;
    ASSERT_TRUE(space.ok());
    // Made as a run makes them.
    ASSERT_TRUE(CreateDirectoryW(InCard::Path("new"), nullptr));
    ASSERT_TRUE(CreateDirectoryW(InCard::Path("new\\deeper"), nullptr));
    FlushRecorder recorder;

    auto write = [](const std::string& name) {
      auto file = std::make_unique<CardFile>();
      EXPECT_EQ(file->Create(InCard::Path(name)), S_OK);
      EXPECT_EQ(file->Write("data", 4), S_OK);
      return file;
    };
    if (row.way == Way::ByItself) {
      ASSERT_EQ(write("new\\deeper\\file.bin")->Commit(), S_OK);
    } else {
      CardCommitter committer;
      std::optional<CommitGate> gate(std::in_place);
      // What waits at the gate goes as a batch of its own; what is queued meanwhile, as the
      // next batch.
      std::size_t count = 0;
      if (row.way == Way::InABatchOfTwo) {
        count = committer.Queue(write("first.bin")) + 1;
        ASSERT_TRUE(gate->WaitUntilHolding());
      }
      count = committer.Queue(write("new\\deeper\\file.bin")) + 1;
      if (row.way == Way::InABatchOfTwo) {
        count = committer.Queue(write("new\\deeper\\other.bin")) + 1;
      } else {
        ASSERT_TRUE(gate->WaitUntilHolding());
      }
      gate.reset();
      for (std::size_t i = 0; i < count; ++i) {
        HRESULT result = E_FAIL;
        ASSERT_TRUE(committer.Result(i, CardCommitter::Wait::UntilKnown, &result));
        EXPECT_EQ(result, S_OK) << "file " << i;
      }
    }

    EXPECT_EQ(ReadTreeFile(space.card.path(), "new/deeper/file.bin"), "data");
    EXPECT_TRUE(recorder.Flushed(space.card.Join("new/deeper/file.bin"))) << "the file";
    EXPECT_TRUE(recorder.Flushed(space.card.Join("new/deeper"))) << "the file's entry";
    EXPECT_TRUE(recorder.Flushed(space.card.Join("new"))) << "the entry of the folder deeper";
    EXPECT_TRUE(recorder.Flushed(space.card.path())) << "the entry of the folder new";
  }
}


// A file waiting to be put in place holds no descriptor of its own: however many wait, the
// writer needs one for each folder they are in and one for the file being written, so a
// whole manifest can wait behind a slow card under a small descriptor limit.
TEST(CardFileTest, FilesWaitingToGoInPlaceHoldNoDescriptorsOfTheirOwn) {
  InCard space;
  ASSERT_TRUE(space.ok());
  ASSERT_TRUE(CreateDirectoryW(InCard::Path("maps"), nullptr));
  auto openDescriptors = [] {
    const std::filesystem::directory_iterator listing("/proc/self/fd");
    return static_cast<std::size_t>(std::distance(begin(listing), end(listing)));
  };
  CardCommitter committer;
  std::optional<CommitGate> gate(std::in_place);
  const std::size_t before = openDescriptors();
  constexpr std::size_t kFiles = 49;
  for (std::size_t i = 0; i < kFiles; ++i) {
    auto file = std::make_unique<CardFile>();
    const std::string name = (i % 2 == 0 ? "maps\\" : "") + std::to_string(i) + ".dat";
    ASSERT_EQ(file->Create(InCard::Path(name)), S_OK);
    ASSERT_EQ(file->Write("data", 4), S_OK);
    (void)committer.Queue(std::move(file));
    if (i == 0) {
      ASSERT_TRUE(gate->WaitUntilHolding());
    }
  }
  // Every file waits: the first held at the gate, the others queued behind it.
  EXPECT_LE(openDescriptors(), before + 2) << "one for each of the two folders";
  gate.reset();
  for (std::size_t i = 0; i < kFiles; ++i) {
    HRESULT result = E_FAIL;
    ASSERT_TRUE(committer.Result(i, CardCommitter::Wait::UntilKnown, &result));
    EXPECT_EQ(result, S_OK) << i;
  }
  EXPECT_EQ(FolderEntries(space.card.path()).size(), kFiles / 2 + 1);
  EXPECT_EQ(ReadTreeFile(space.card.path(), "maps/48.dat"), "data");
}
}  // namespace
#endif
