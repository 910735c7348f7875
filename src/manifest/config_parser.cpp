#include "manifest/config_parser.h"

#include <array>
#include <climits>
#include <cstdint>
#include <string>
#include <type_traits>

#include "app/tarvello_dlg.h"
#include "log/log_print.h"
#include "manifest/temporary_manifest.h"
#include "platform/text_convert.h"

namespace {

// Which manifest is read: it selects the section's tags and how much progress is logged.
enum class ManifestKind { kData, kFirmware };

constexpr const char16_t* kTotalBegin = u"<Total>";
constexpr int kTotalBeginLength = 7;
constexpr const char16_t* kTotalEnd = u"</Total>";
constexpr const char16_t* kFileBegin = u"<File>";
constexpr int kFileBeginLength = 6;
constexpr const char16_t* kFileEnd = u"</File>";

// The most folders an entry may name: one part of the row is left for the file name.
constexpr int kMaxParts = static_cast<int>(std::extent_v<decltype(FileEntry::parts)>);
constexpr int kMaxSeparators = kMaxParts - 1;

// The next line of the manifest. ReadString empties the line whenever it returns FALSE, so
// the end of the file, a read error and a closed reader all give an empty line, which the
// parser reads as the end.
CString ReadLine(CStdioFile& file) {
  CString line;
  file.ReadString(line);
  return line;
}

// Manifest text in the log's 8-bit code page, to be passed as a "%s" argument.
std::string ToLogText(const CString& text) {
  if (text.IsEmpty()) return std::string();
  const int needed =
      WideCharToMultiByte(CP_ACP, 0, text.GetString(), text.GetLength(), nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return std::string();
  std::string narrow(static_cast<size_t>(needed), '\0');
  const int written = WideCharToMultiByte(CP_ACP, 0, text.GetString(), text.GetLength(), narrow.data(),
                                          needed, nullptr, nullptr);
  narrow.resize(written > 0 ? static_cast<size_t>(written) : 0);
  return narrow;
}

// White space as the C library's isspace sees it in the "C" locale.
bool IsSpace(char16_t ch) { return ch == u' ' || (ch >= u'\t' && ch <= u'\r'); }

bool IsAsciiDigit(char16_t ch) { return ch >= u'0' && ch <= u'9'; }

// The decimal number at `start` of `text`, read as strtol reads base 10 and clamped to int.
int ReadDecimal(const CString& text, int start) {
  const int length = text.GetLength();
  int i = start;
  while (i < length && IsSpace(text[i])) ++i;
  bool negative = false;
  if (i < length && (text[i] == u'+' || text[i] == u'-')) {
    negative = text[i] == u'-';
    ++i;
  }
  // The magnitude saturates one past INT_MAX, which is still INT_MIN's magnitude; times ten
  // it stays far inside 64 bits.
  constexpr std::int64_t kSaturated = std::int64_t{INT_MAX} + 1;
  std::int64_t magnitude = 0;
  for (; i < length && IsAsciiDigit(text[i]); ++i) {
    magnitude = magnitude * 10 + (text[i] - u'0');
    if (magnitude > kSaturated) magnitude = kSaturated;
  }
  if (negative) return static_cast<int>(-magnitude);
  return magnitude > INT_MAX ? INT_MAX : static_cast<int>(magnitude);
}

int CountOf(const CString& text, char16_t ch) {
  int count = 0;
  for (int i = 0; i < text.GetLength(); ++i)
    if (text[i] == ch) ++count;
  return count;
}

// The entry cut at each ':'; `separators` is the number of ':' in it (at most kMaxSeparators).
std::array<CString, kMaxParts> SplitParts(const CString& entry, int separators) {
  std::array<CString, kMaxParts> parts;
  int start = 0;
  for (int k = 0; k <= separators; ++k) {
    const int end = k < separators ? entry.Find(u':', start) : entry.GetLength();
    parts[static_cast<size_t>(k)] = entry.Mid(start, end - start);
    start = end + 1;
  }
  return parts;
}

// Whether `text` is `name` with ASCII letters compared without case, as a FAT card does.
bool SameNameOnCard(const CString& text, const char16_t* name) {
  const std::u16string_view other(name);
  if (static_cast<size_t>(text.GetLength()) != other.size()) return false;
  auto lower = [](char16_t ch) { return ch >= u'A' && ch <= u'Z' ? static_cast<char16_t>(ch - u'A' + u'a') : ch; };
  for (size_t i = 0; i < other.size(); ++i) {
    if (lower(text[static_cast<int>(i)]) != lower(other[i])) return false;
  }
  return true;
}

// Whether a path built from these parts could leave its folder or name another file.
bool IsUnsafe(const CString& entry, const std::array<CString, kMaxParts>& parts, int separators) {
  // A NUL would end the name the operating system sees before the name we built.
  if (entry.Find(u'\0') >= 0 || entry.Find(u'\\') >= 0 || entry.Find(u'/') >= 0) return true;
  // The run's own manifest copy sits at the card's top and is deleted when the run ends:
  // a file stored under that name would be lost, and writing it would replace the manifest
  // that is being read.
  if (separators == 0 && SameNameOnCard(entry, kTemporaryManifestName)) return true;
  for (int k = 0; k <= separators; ++k) {
    const CString& part = parts[static_cast<size_t>(k)];
    if (part == u"." || part == u"..") return true;
  }
  return false;
}

// Reads one entry line into `row`; 0, or the failure code after its line is logged.
int ReadEntry(CTarvelloDlg* dialog, ManifestKind kind, FileEntry& row) {
  const CString line = ReadLine(dialog->configFile);
  const int begin = line.Find(kFileBegin);
  const int end = line.Find(kFileEnd);
  if (begin < 0 || end <= 0) {
    LogPrint(dialog, ">>ConfigFileParse file error s: %d, e: %d!\r\n", begin, end);
    return kConfigFileTagsError;
  }
  const int length = end - begin - kFileBeginLength;
  const CString entry = length > 0 ? line.Mid(begin + kFileBeginLength, length) : CString();
  if (entry.IsEmpty()) {
    LogPrint(dialog, ">>ConfigFileParse file null!\r\n");
    return kConfigFileEmpty;
  }

  // Every part is checked before the row is written, so a refused entry leaves no trace.
  const int separators = CountOf(entry, u':');
  std::array<CString, kMaxParts> parts;
  bool refused = separators > kMaxSeparators;
  if (!refused) {
    parts = SplitParts(entry, separators);
    refused = IsUnsafe(entry, parts, separators);
  }
  if (refused) {
    LogPrint(dialog, ">>ConfigFileParse file refused: %s\r\n", ToLogText(entry).c_str());
    return kConfigFileRefused;
  }

  const bool logProgress = kind == ManifestKind::kData;
  row.separatorCount = separators;
  if (separators > 0) {
    for (int k = 0; k <= separators; ++k) {
      row.parts[k] = parts[static_cast<size_t>(k)];
      if (logProgress) LogPrint(dialog, ">>ConfigFileParse file folder: %s\r\n", ToLogText(row.parts[k]).c_str());
    }
    row.name = row.parts[separators];
  } else {
    row.name = entry;
  }
  if (logProgress) {
    LogPrint(dialog, ">>ConfigFileParse file folder: %d, name: %s\r\n", row.separatorCount,
             ToLogText(row.name).c_str());
  }
  return kConfigParseOk;
}

int ParseManifest(CTarvelloDlg* dialog, ManifestKind kind) {
  const bool isData = kind == ManifestKind::kData;
  const CString& beginTag = isData ? dialog->regionBegin : dialog->deviceBegin;
  const CString& endTag = isData ? dialog->regionEnd : dialog->deviceEnd;

  // The section's start: the first line holding the tag, unless the text ends before it.
  for (;;) {
    const CString line = ReadLine(dialog->configFile);
    if (line.IsEmpty()) {
      LogPrint(dialog, "ConfigFileParse area error!\r\n");
      return kConfigAreaError;
    }
    if (line.Find(beginTag) >= 0) break;
  }

  const CString totalLine = ReadLine(dialog->configFile);
  if (totalLine.IsEmpty()) {
    LogPrint(dialog, ">>ConfigFileParse total error 01!\r\n");
    return kConfigTotalMissing;
  }
  const int totalBegin = totalLine.Find(kTotalBegin);
  const int totalEnd = totalLine.Find(kTotalEnd);
  if (totalBegin < 0 || totalEnd <= 0) {
    LogPrint(dialog, ">>ConfigFileParse total error s: %d, e: %d!\r\n", totalBegin, totalEnd);
    return kConfigTotalTagsError;
  }
  const int count = ReadDecimal(totalLine, totalBegin + kTotalBeginLength);
  if (count < 1 || count > kMaxFileCount) {
    LogPrint(dialog, ">>ConfigFileParse total error count: %d\r\n", count);
    return kConfigTotalCountError;
  }

  dialog->fileCount = count;
  LogPrint(dialog, ">>ConfigFileParse total: %d\r\n", dialog->fileCount);
  if (isData) LogPrint(dialog, "<fileCount>: %d!\r\n", dialog->fileCount);

  for (int i = 0; i < dialog->fileCount; ++i) {
    const int code = ReadEntry(dialog, kind, dialog->fileList[i]);
    if (code != kConfigParseOk) return code;
  }

  if (ReadLine(dialog->configFile).Find(endTag) < 0) {
    LogPrint(dialog, ">>ConfigFileParse end error!\r\n");
    return kConfigEndError;
  }
  LogPrint(dialog, ">>ConfigFileParse success!\r\n");
  return kConfigParseOk;
}

}  // namespace

int ConfigFileParse(CTarvelloDlg* dialog) { return ParseManifest(dialog, ManifestKind::kData); }

int FirmwareConfigFileParse(CTarvelloDlg* dialog) { return ParseManifest(dialog, ManifestKind::kFirmware); }
