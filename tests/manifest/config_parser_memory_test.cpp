// The manifest parsers with lines far longer than any entry: the memory a parse takes stays
// bounded whatever a line's length, and a line gives the same result when its filler is a
// character or tens of MiB long. The heap is watched by a counting allocator that this
// binary installs in place of the global operator new and delete (every allocation carries
// its size in front of it); only the parse itself is counted.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "manifest/config_parser.h"
#include "tests/support/dialog_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

// Live bytes on the heap and their highest mark while counting is on.
std::atomic<bool> counting{false};
std::atomic<std::size_t> liveBytes{0};
std::atomic<std::size_t> peakBytes{0};

constexpr std::size_t kHeader = alignof(std::max_align_t) > sizeof(std::size_t) ? alignof(std::max_align_t)
                                                                                : sizeof(std::size_t);

void* Allocate(std::size_t size) {
  auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (block == nullptr) return nullptr;
  *reinterpret_cast<std::size_t*>(block) = size;
  if (counting.load(std::memory_order_relaxed)) {
    const std::size_t live = liveBytes.fetch_add(size, std::memory_order_relaxed) + size;
    std::size_t peak = peakBytes.load(std::memory_order_relaxed);
    while (live > peak && !peakBytes.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
  }
  return block + kHeader;
}

void Release(void* pointer) {
  if (pointer == nullptr) return;
  unsigned char* block = static_cast<unsigned char*>(pointer) - kHeader;
  const std::size_t size = *reinterpret_cast<std::size_t*>(block);
  // What was counted in may leave after counting stops; the live figure may dip below
  // zero only for blocks made before it started, which the saturation keeps at zero.
  if (counting.load(std::memory_order_relaxed)) {
    std::size_t live = liveBytes.load(std::memory_order_relaxed);
    while (!liveBytes.compare_exchange_weak(live, live > size ? live - size : 0, std::memory_order_relaxed)) {
    }
  }
  std::free(block);
}

void* AllocateOrThrow(std::size_t size) {
  void* pointer = Allocate(size);
  if (pointer == nullptr) throw std::bad_alloc();
  return pointer;
}

// The highest number of live heap bytes while `work` runs, counted from zero.
std::size_t PeakHeapOf(const std::function<void()>& work) {
  liveBytes = 0;
  peakBytes = 0;
  counting = true;
  work();
  counting = false;
  return peakBytes.load();
}

}  // namespace

void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* pointer) noexcept { Release(pointer); }
void operator delete[](void* pointer) noexcept { Release(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { Release(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { Release(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { Release(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { Release(pointer); }

namespace {

// Long enough that holding the line whole, or a copy of it in UTF-16, shows at once.
constexpr std::size_t kLongFiller = std::size_t{24} << 20;
// A parse may take this much whatever its lines hold.
constexpr std::size_t kHeapBound = std::size_t{2} << 20;

struct Outcome {
  int code = -1;
  std::string log;
  int fileCount = 0;
  std::vector<std::string> names;
  std::size_t peakHeap = 0;
};

class ConfigParserMemoryTest : public DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    ASSERT_TRUE(dir_.ok());
  }

  // Parses `bytes` as a data manifest, counting the heap the parse takes.
  Outcome Parse(const std::string& bytes) {
    const std::string path = dir_.Join("manifest.ini");
    EXPECT_TRUE(WriteFileBytes(path, bytes));
    EXPECT_TRUE(dialog.configFile.Open(FromUtf8(path).GetString(), CStdioFile::modeRead | CStdioFile::typeText));
    dialog.fileCount = 0;
    for (FileEntry& row : dialog.fileList) {
      row.name.Empty();
      row.separatorCount = 0;
    }
    dialog.logEdit.SetWindowText(u"");
    Outcome outcome;
    outcome.peakHeap = PeakHeapOf([&] { outcome.code = ConfigFileParse(&dialog); });
    dialog.configFile.Close();
    (void)std::remove(path.c_str());
    outcome.log = LogText();
    outcome.fileCount = dialog.fileCount;
    for (int i = 0; i < dialog.fileCount && i < kFileListSize; ++i) outcome.names.push_back(ToUtf8(dialog.fileList[i].name.str()));
    return outcome;
  }

  ScopedTempDir dir_;
};

// A manifest with a run of filler characters somewhere in one of its lines.
struct Row {
  const char* name;
  std::function<std::string(const std::string& filler)> manifest;
  int code;
};

const std::string kSection = "<Total>2</Total>\n<File>a.bin</File>\n<File>d:b.bin</File>\n</TW>\n";

TEST_F(ConfigParserMemoryTest, LongLinesGiveTheResultOfShortOnesInBoundedMemory) {
  const Row rows[] = {
      {"start tag at the end of a long line", [](const std::string& f) { return f + "<TW>\n" + kSection; },
       kConfigParseOk},
      {"long line before the section", [](const std::string& f) { return f + "\n<TW>\n" + kSection; }, kConfigParseOk},
      {"white space before the count",
       [](const std::string& f) {
         return "<TW>\n<Total>" + std::string(f.size(), ' ') + "2</Total>\n<File>a.bin</File>\n<File>d:b.bin</File>\n</TW>\n";
       },
       kConfigParseOk},
      {"text before an entry's tags and after them",
       [](const std::string& f) {
         return "<TW>\n<Total>2</Total>\n" + f + "<File>a.bin</File>" + f + "\n<File>d:b.bin</File>\n</TW>\n";
       },
       kConfigParseOk},
      {"text around the end tag", [](const std::string& f) {
         return "<TW>\n<Total>2</Total>\n<File>a.bin</File>\n<File>d:b.bin</File>\n" + f + "</TW>" + f + "\n";
       },
       kConfigParseOk},
      {"a long count line without its tags", [](const std::string& f) { return "<TW>\n" + f + "\n" + kSection; },
       kConfigTotalTagsError},
      {"no start tag in any line, long ones included",
       [](const std::string& f) { return "x" + f + "\n<TV" + f + ">\n" + kSection; }, kConfigAreaError},
  };
  // Lengths around the reader's piece of 64 Ki characters put the tags across its bound.
  const std::size_t lengths[] = {1, 65530, 65533, 65534, 65535, 65536, 65537, kLongFiller};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Outcome shortLine = Parse(row.manifest("x"));
    EXPECT_EQ(shortLine.code, row.code);
    for (std::size_t length : lengths) {
      SCOPED_TRACE(length);
      const Outcome outcome = Parse(row.manifest(std::string(length, 'x')));
      EXPECT_EQ(outcome.code, shortLine.code);
      EXPECT_EQ(outcome.log, shortLine.log);
      EXPECT_EQ(outcome.fileCount, shortLine.fileCount);
      EXPECT_EQ(outcome.names, shortLine.names);
      EXPECT_LT(outcome.peakHeap, kHeapBound);
    }
  }
}

// An entry longer than any the card can take is refused as other entries that no card
// holds are; its line shows the entry's start, cut as the log cuts every long line.
TEST_F(ConfigParserMemoryTest, EntryLongerThanACardCanHoldIsRefusedInBoundedMemory) {
  for (std::size_t length : {std::size_t{256}, std::size_t{70000}, kLongFiller}) {
    SCOPED_TRACE(length);
    const std::string entry(length, 'n');
    const Outcome outcome = Parse("<TW>\n<Total>2</Total>\n<File>a.bin</File>\n<File>" + entry + "</File>\n</TW>\n");
    EXPECT_EQ(outcome.code, kConfigFileRefused);
    const std::string head =
        ">>ConfigFileParse total: 2\r\n<fileCount>: 2!\r\n>>ConfigFileParse file folder: 0, name: a.bin\r\n";
    const std::string refused = ">>ConfigFileParse file refused: ";
    // The log keeps 499 bytes of a line, its line end included.
    const std::size_t shown = std::min(length, std::size_t{499} - refused.size() - 2);
    EXPECT_EQ(outcome.log, head + refused + entry.substr(0, shown) + "\r\n");
    EXPECT_EQ(outcome.names, (std::vector<std::string>{"a.bin", ""}));
    EXPECT_LT(outcome.peakHeap, kHeapBound);
  }
}

}  // namespace
