// What reaches the driver of a card served through FUSE when files go in place: the kernel
// never passes a flush of a whole file system to such a driver, so each file of a batch
// needs a flush of its own, before its rename, and its folder one after it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/files/card_file.h"
#include "platform/files/file_system.h"
#include "tests/card/fat_image.h"
#include "tests/support/temp_dir.h"

namespace {

// Where in the driver's log the first request `opcode` for the node `node` stands, after
// `from`; std::string::npos when there is none.
// A request line reads "opcode: NAME (NUMBER), nodeid: NODE, ...".
std::size_t RequestFor(const std::string& log, const std::string& opcode, ino_t node, std::size_t from = 0) {
  const std::string head = "opcode: " + opcode + " (";
  const std::string tail = "), nodeid: " + std::to_string(node) + ",";
  for (std::size_t at = log.find(head, from); at != std::string::npos; at = log.find(head, at + 1)) {
    std::size_t digits = at + head.size();
    const std::size_t firstDigit = digits;
    while (digits < log.size() && log[digits] >= '0' && log[digits] <= '9') ++digits;
    if (digits > firstDigit && log.compare(digits, tail.size(), tail) == 0) return at;
  }
  return std::string::npos;
}

TEST(CardFuseFlushTest, EveryFileOfABatchAndItsFolderHaveAFlushTheDriverReceives) {
  if (::access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no usable /dev/fuse: a FUSE card cannot be mounted here";
  struct Row {
    const char* name;
    int files;
  };
  const Row rows[] = {{"one file, committed alone", 1}, {"a batch of two", 2}, {"a batch of five", 5}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScopedTempDir imageFolder;
    ASSERT_TRUE(imageFolder.ok());
    FatImage fat(imageFolder.path(), FatImage::Trace::Requests);
    ASSERT_TRUE(fat.mounted()) << "needs mkfs.vfat and fusefat (scripts/setup installs them)";
    ASSERT_EQ(::mkdir((fat.path() + "/data").c_str(), 0755), 0);

    std::vector<ino_t> nodes;  // each file's node in the driver's log
    ino_t folder = 0;
    {
      ScopedCurrentDir onCard(fat.path());
      ASSERT_TRUE(onCard.ok());
      std::vector<std::unique_ptr<CardFile>> files;
      std::vector<CardFile*> batch;
      for (int i = 0; i < row.files; ++i) {
        const std::string bytes = "file " + std::to_string(i);
        files.push_back(std::make_unique<CardFile>());
        ASSERT_EQ(files.back()->Create(u"data\\f" + FromUtf8(std::to_string(i)) + u".bin"), S_OK);
        ASSERT_EQ(files.back()->Write(bytes.data(), bytes.size()), S_OK);
        files.back()->FinishWriting();
        batch.push_back(files.back().get());
      }
      std::vector<HRESULT> results(batch.size(), E_FAIL);
      CardFile::CommitBatch(batch.data(), batch.size(), results.data());

      for (int i = 0; i < row.files; ++i) {
        const std::string name = "data/f" + std::to_string(i) + ".bin";
        EXPECT_EQ(results[static_cast<std::size_t>(i)], S_OK) << name;
        EXPECT_EQ(ReadTreeFile(fat.path(), name), "file " + std::to_string(i));
        struct stat info {};
        ASSERT_EQ(::stat((fat.path() + "/" + name).c_str(), &info), 0) << name;
        nodes.push_back(info.st_ino);
      }
      struct stat info {};
      ASSERT_EQ(::stat((fat.path() + "/data").c_str(), &info), 0);
      folder = info.st_ino;
    }
    const std::string log = fat.Unmount();
    ASSERT_NE(log.find("opcode: RENAME"), std::string::npos) << "the driver's log lists no requests:\n" << log;

    std::size_t lastRename = 0;
    for (int i = 0; i < row.files; ++i) {
      const std::string name = "f" + std::to_string(i) + ".bin";
      const std::size_t rename = log.find(".part /data/" + name + "\n");
      ASSERT_NE(rename, std::string::npos) << name << " was never renamed into place";
      lastRename = std::max(lastRename, rename);
      EXPECT_LT(RequestFor(log, "FSYNC", nodes[static_cast<std::size_t>(i)]), rename)
          << name << ": no flush of its data reached the driver before its rename";
    }
    EXPECT_NE(RequestFor(log, "FSYNCDIR", folder, lastRename), std::string::npos)
        << "no flush of the files' folder reached the driver after the renames";
  }
}

}  // namespace
