#include "tests/fuzz/manifest_fuzz.h"

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/tarvello_dlg.h"
#include "manifest/card_name.h"
#include "manifest/config_parser.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr int kPartSlots = 10;
constexpr int kOldCount = 17;

// What an earlier run left in a row. Each text holds a '/', which no accepted entry can
// give, so a row still holding its old name was not written.
const std::u16string kOldName = u"/untouched/";
std::u16string OldPart(int k) { return u"/old" + std::u16string(1, static_cast<char16_t>(u'0' + k)) + u"/"; }

struct Row {
  std::u16string name;
  int separatorCount = 0;
  std::array<std::u16string, kPartSlots> parts;
  bool operator==(const Row&) const = default;
};

struct Table {
  int fileCount = 0;
  std::array<Row, kFileListSize> rows;
  bool operator==(const Table&) const = default;
};

Table Snapshot(const CTarvelloDlg& dialog) {
  Table table;
  table.fileCount = dialog.fileCount;
  for (int i = 0; i < kFileListSize; ++i) {
    const FileEntry& entry = dialog.fileList[i];
    Row& row = table.rows[static_cast<size_t>(i)];
    row.name = entry.name.str();
    row.separatorCount = entry.separatorCount;
    for (int k = 0; k < kPartSlots; ++k) row.parts[static_cast<size_t>(k)] = entry.parts[k].str();
  }
  return table;
}

void FillOld(CTarvelloDlg& dialog) {
  dialog.fileCount = kOldCount;
  for (FileEntry& entry : dialog.fileList) {
    entry.name = CString(kOldName);
    entry.separatorCount = 0;
    for (int k = 0; k < kPartSlots; ++k) entry.parts[k] = CString(OldPart(k));
  }
}

const Table& OldTable() {
  static const Table table = [] {
    Table old;
    old.fileCount = kOldCount;
    for (Row& row : old.rows) {
      row.name = kOldName;
      for (int k = 0; k < kPartSlots; ++k) row.parts[static_cast<size_t>(k)] = OldPart(k);
    }
    return old;
  }();
  return table;
}

// Where each line starts, split as the file reader splits: a line ends at LF, and bytes
// after the last LF are one more line when there are any.
std::vector<size_t> LineStarts(std::string_view bytes) {
  std::vector<size_t> starts;
  size_t start = 0;
  while (start < bytes.size()) {
    starts.push_back(start);
    const size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return starts;
}

// Line `index` as the reader gives it: without its LF and a CR right before the LF.
std::u16string LineText(std::string_view bytes, const std::vector<size_t>& starts, size_t index) {
  const size_t start = starts[index];
  size_t end = bytes.find('\n', start);
  if (end == std::string_view::npos) {
    end = bytes.size();
  } else if (end > start && bytes[end - 1] == '\r') {
    --end;
  }
  return FromLatin1(bytes.substr(start, end - start)).str();
}

// A part or name an accepted entry may hold. The texts are UTF-16 values, so "holds no
// NUL" is what makes the name the file layer sees end exactly where the stored text ends.
bool IsAcceptedPart(const std::u16string& part) {
  if (part == u"." || part == u"..") return false;
  if (part.find_first_of(std::u16string_view(u"\0\\/:", 4)) != std::u16string::npos) return false;
  return IsHeldUnderItsOwnName(part);
}

// The path a stored row names, folders first: its parts, or its name alone.
std::vector<CString> PathOf(const Row& row) {
  if (row.separatorCount == 0) return {CString(row.name)};
  std::vector<CString> path;
  for (int k = 0; k <= row.separatorCount; ++k) path.emplace_back(row.parts[static_cast<size_t>(k)]);
  return path;
}

void CheckStoredRow(const Row& row, const Row& old) {
  FUZZ_CHECK(row.separatorCount >= 0 && row.separatorCount < kPartSlots);
  FUZZ_CHECK(IsAcceptedPart(row.name));
  const auto separators = static_cast<size_t>(row.separatorCount);
  if (separators == 0) {
    FUZZ_CHECK(!row.name.empty());  // an empty entry is never stored
  } else {
    for (size_t k = 0; k <= separators; ++k) FUZZ_CHECK(IsAcceptedPart(row.parts[k]));
    FUZZ_CHECK(row.name == row.parts[separators]);
  }
  // An entry without ':' writes no part; one with writes parts 0..separatorCount only.
  for (size_t k = separators == 0 ? 0 : separators + 1; k < kPartSlots; ++k) FUZZ_CHECK(row.parts[k] == old.parts[k]);
}

struct Outcome {
  int code;
  Table table;
  // Lines the reader still had after the parse.
  size_t linesLeft;
};

Outcome Parse(CTarvelloDlg& dialog, MemoryFile& file, std::string_view manifest, ManifestVariant variant) {
  file.Write(manifest);
  FUZZ_CHECK(dialog.configFile.Open(file.Path(), CStdioFile::modeRead | CStdioFile::typeText));
  FillOld(dialog);
  dialog.logEdit.SetWindowText(u"");  // keeps each run's log small
  const int code = variant == ManifestVariant::kData ? ConfigFileParse(&dialog) : FirmwareConfigFileParse(&dialog);
  FUZZ_CHECK(dialog.configFile.IsOpen());  // the parser never closes the reader
  Outcome outcome{code, Snapshot(dialog), 0};
  CString line;
  while (dialog.configFile.ReadString(line)) ++outcome.linesLeft;
  dialog.configFile.Close();
  FinishRun();
  return outcome;
}

}  // namespace

void FuzzManifest(const uint8_t* data, size_t size, ManifestVariant variant) {
  CTarvelloDlg& dialog = FuzzDialog();
  static MemoryFile file;

  std::string_view manifest = AsText(data, size);
  if (variant == ManifestVariant::kFirmware) {
    const size_t lineEnd = manifest.find('\n');
    std::string_view name = manifest.substr(0, lineEnd);
    if (lineEnd != std::string_view::npos && !name.empty() && name.back() == '\r') name.remove_suffix(1);
    manifest = lineEnd == std::string_view::npos ? std::string_view() : manifest.substr(lineEnd + 1);
    const CString device = FromLatin1(name);
    dialog.deviceName = device;
    dialog.deviceBegin = u"<" + device + u">";
    dialog.deviceEnd = u"</" + device + u">";
  }
  const CString& endTag = variant == ManifestVariant::kData ? dialog.regionEnd : dialog.deviceEnd;

  const Outcome first = Parse(dialog, file, manifest, variant);
  const Table& old = OldTable();
  const int code = first.code;
  FUZZ_CHECK(code >= kConfigParseOk && code <= kConfigFileRefused);
  if (code >= kConfigAreaError && code <= kConfigTotalCountError) {
    FUZZ_CHECK(first.table == old);
    return;
  }

  const Table& table = first.table;
  FUZZ_CHECK(table.fileCount >= 1 && table.fileCount <= kMaxFileCount);
  int stored = 0;
  while (stored < kFileListSize && table.rows[static_cast<size_t>(stored)].name != kOldName) ++stored;
  for (int i = 0; i < kFileListSize; ++i) {
    const auto index = static_cast<size_t>(i);
    if (i < stored) {
      CheckStoredRow(table.rows[index], old.rows[index]);
    } else {
      FUZZ_CHECK(table.rows[index] == old.rows[index]);
    }
  }
  // No two stored rows are one file on the card unless they are spelled alike.
  for (int i = 0; i < stored; ++i) {
    for (int j = 0; j < i; ++j) {
      const Row& a = table.rows[static_cast<size_t>(i)];
      const Row& b = table.rows[static_cast<size_t>(j)];
      const std::vector<CString> pathA = PathOf(a);
      const std::vector<CString> pathB = PathOf(b);
      if (CardPathKey(pathA) == CardPathKey(pathB)) FUZZ_CHECK(pathA == pathB);
    }
  }
  if (code == kConfigParseOk || code == kConfigEndError) {
    FUZZ_CHECK(stored == table.fileCount);
  } else {
    FUZZ_CHECK(stored < table.fileCount);
  }

  const std::vector<size_t> starts = LineStarts(manifest);
  FUZZ_CHECK(first.linesLeft <= starts.size());
  const size_t consumed = starts.size() - first.linesLeft;
  if (code == kConfigParseOk) {
    FUZZ_CHECK(consumed >= 1);
    FUZZ_CHECK(LineText(manifest, starts, consumed - 1).find(endTag.str()) != std::u16string::npos);
  }
  if (code == kConfigFileRefused || code == kConfigFileEmpty) {
    // The failing entry's line is the one the reader took last; without it the parse meets
    // the end of the file there, with the table as it stood before that entry.
    FUZZ_CHECK(consumed >= 1);
    const Outcome before = Parse(dialog, file, manifest.substr(0, starts[consumed - 1]), variant);
    FUZZ_CHECK(before.code == kConfigFileTagsError);
    FUZZ_CHECK(before.table == table);
  }
}
