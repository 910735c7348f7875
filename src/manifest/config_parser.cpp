#include "manifest/config_parser.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/tarvello_dlg.h"
#include "log/log_print.h"
#include "manifest/card_name.h"
#include "manifest/manifest_line.h"
#include "manifest/temporary_manifest.h"
#include "platform/core/diagnostics.h"
#include "platform/core/text_convert.h"

namespace {

// Which manifest is read: it selects the section's tags and how much progress is logged.
enum class ManifestKind { kData, kFirmware };

constexpr std::u16string_view kTotalBegin = u"<Total>";
constexpr std::u16string_view kTotalEnd = u"</Total>";
constexpr std::u16string_view kFileBegin = u"<File>";
constexpr std::u16string_view kFileEnd = u"</File>";

// The most folders an entry may name: one part of the row is left for the file name.
constexpr int kMaxParts = static_cast<int>(std::extent_v<decltype(FileEntry::parts)>);
constexpr int kMaxSeparators = kMaxParts - 1;
// The longest entry that can be taken: every part as long as a card's name may be. Of an
// entry line no more than this is kept: a longer entry is refused whatever it holds.
constexpr std::size_t kMaxEntryLength = kMaxParts * kMaxCardNameLength + kMaxSeparators;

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

// The decimal number at the start of a text fed in pieces, read as strtol reads base 10
// (white space skipped, an optional sign, then ASCII digits up to the first other
// character), clamped to int; over at most the characters SetLimit names, when it is called
// before the first piece.
class DecimalReader {
 public:
  void SetLimit(std::int64_t limit) { limit_ = limit; }

  // Reads on; false once the number has ended.
  bool Take(std::u16string_view text) {
    for (char16_t ch : text) {
      if (stage_ == Stage::kDone) break;
      if (limit_ >= 0 && read_ >= limit_) {
        stage_ = Stage::kDone;
        break;
      }
      ++read_;
      if (stage_ == Stage::kLeading) {
        if (IsSpace(ch)) continue;
        stage_ = Stage::kDigits;
        if (ch == u'+' || ch == u'-') {
          negative_ = ch == u'-';
          continue;
        }
      }
      if (!IsAsciiDigit(ch)) {
        stage_ = Stage::kDone;
        break;
      }
      // The magnitude saturates one past INT_MAX, which is still INT_MIN's magnitude;
      // times ten it stays far inside 64 bits.
      magnitude_ = std::min(magnitude_ * 10 + (ch - u'0'), kSaturated);
      sawDigits_ = true;
    }
    return stage_ != Stage::kDone;
  }

  // Whether any digit was read: without one the value is 0 by default, not by the text.
  bool SawDigits() const { return sawDigits_; }

  int Value() const {
    if (negative_) return static_cast<int>(-magnitude_);
    return magnitude_ > INT_MAX ? INT_MAX : static_cast<int>(magnitude_);
  }

 private:
  static constexpr std::int64_t kSaturated = std::int64_t{INT_MAX} + 1;
  enum class Stage { kLeading, kDigits, kDone };
  Stage stage_ = Stage::kLeading;
  std::int64_t limit_ = -1;  // none
  std::int64_t read_ = 0;
  bool negative_ = false;
  bool sawDigits_ = false;
  std::int64_t magnitude_ = 0;
};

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

// Why an entry is refused.
enum class Refusal { kNone, kTooLong, kTooManyParts, kPart, kManifestCopy, kSameFile };

// Whether a path built from these parts could leave its folder, name another file than the
// one listed, or lose the file: every part must be a name the card holds as written. For
// Refusal::kPart, `*faulty` receives the index of the first part that is not.
Refusal UnsafePath(const std::array<CString, kMaxParts>& parts, int separators, int* faulty) {
  const std::span<const CString> path(parts.data(), static_cast<size_t>(separators) + 1);
  for (size_t k = 0; k < path.size(); ++k) {
    if (IsHeldUnderItsOwnName(path[k].str())) continue;
    *faulty = static_cast<int>(k);
    return Refusal::kPart;
  }
  // The run's own manifest copy sits at the card's top and is deleted when the run ends:
  // a file stored under that name would be lost, and writing it would replace the manifest
  // that is being read. Empty folders before the name lead to the top as well.
  const CString copyName(kTemporaryManifestName);
  if (CardPathKey(path) == CardPathKey(std::span<const CString>(&copyName, 1))) return Refusal::kManifestCopy;
  return Refusal::kNone;
}

// An entry that the parse has taken, as the card will find its file, and the manifest's
// line that listed it.
struct TakenEntry {
  CString text;
  std::u16string key;
  std::int64_t line = 0;
};

// The earlier entry whose file `entry` names on the card, spelled otherwise ("Map.dat"
// after "map.dat"): the two would end as one file; null when there is none. The same
// spelling twice is one file fetched twice, as listed.
const TakenEntry* EntryOfTheSameFile(const CString& entry, const std::u16string& key,
                                     const std::vector<TakenEntry>& taken) {
  for (const TakenEntry& earlier : taken) {
    if (earlier.key == key && earlier.text.str() != entry.str()) return &earlier;
  }
  return nullptr;
}

// The entry as a refusal shows it: whole, each control character in a visible escaped form
// (TAB \t, CR \r, other C0 controls and DEL \xHH, U+0080..U+009F \u00HH, hex in lower
// case), so that a NUL cannot end the line early and no control character reaches the log.
std::string RefusedEntryText(const CString& entry) {
  constexpr char16_t kHex[] = u"0123456789abcdef";
  std::u16string shown;
  for (char16_t ch : entry.str()) {
    if (ch == u'\t') {
      shown += u"\\t";
    } else if (ch == u'\r') {
      shown += u"\\r";
    } else if (ch < 0x20 || ch == 0x7F || (ch >= 0x80 && ch <= 0x9F)) {
      shown += ch >= 0x80 ? u"\\u00" : u"\\x";
      shown += kHex[(ch >> 4) & 0xF];
      shown += kHex[ch & 0xF];
    } else {
      shown += ch;
    }
  }
  return ToLogText(CString(std::move(shown)));
}

// The causes of a parse that fails, for a user who asked for them: the manifest, the line
// on which the parser decided (none where the manifest had ended) and what that line lacked
// or held. Each failure tells one; its text is built only while causes are wanted.
class Causes {
 public:
  Causes(const CTarvelloDlg& dialog, ManifestKind kind) : dialog_(dialog), kind_(kind) {}

  // Counts `line` as read, unless the manifest had ended before it; gives it back.
  const ScannedLine& Count(const ScannedLine& line) {
    if (!line.atEnd) ++line_;
    return line;
  }
  std::int64_t Line() const { return line_; }

  // Tells `problem` of the line just counted, or of the whole manifest where `line` found
  // its end.
  void Tell(const ScannedLine& line, const std::string& problem) const {
    const CString& name = kind_ == ManifestKind::kData ? dialog_.dataConfigName : dialog_.firmwareConfigName;
    ReportManifestProblem(ToLogText(name), line.atEnd ? 0 : line_, problem);
  }

  std::string BeginTag() const {
    return ToLogText(kind_ == ManifestKind::kData ? dialog_.regionBegin : dialog_.deviceBegin);
  }
  std::string EndTag() const { return ToLogText(kind_ == ManifestKind::kData ? dialog_.regionEnd : dialog_.deviceEnd); }

  // "<TW> section", or "section for the device DEV02".
  std::string Section() const {
    if (kind_ == ManifestKind::kData) return BeginTag() + " section";
    return "section for the device " + ToLogText(dialog_.deviceName);
  }

 private:
  const CTarvelloDlg& dialog_;
  ManifestKind kind_;
  std::int64_t line_ = 0;
};

// "the 3 files that <Total> counts".
std::string CountedFiles(int count) {
  return count == 1 ? std::string("the 1 file that <Total> counts")
                    : "the " + std::to_string(count) + " files that <Total> counts";
}

// "after 2 of the 3 files that <Total> counts", "before the 1 file that <Total> counts".
std::string AfterFiles(int read, int count) {
  return read == 0 ? "before " + CountedFiles(count) : "after " + std::to_string(read) + " of " + CountedFiles(count);
}

// Text of the manifest in a cause, escaped as a refusal shows it and cut where it would
// fill the line.
std::string ShownText(const CString& text) {
  constexpr int kShownLength = 100;
  if (text.GetLength() <= kShownLength) return RefusedEntryText(text);
  return RefusedEntryText(text.Left(kShownLength)) + "...";
}

// Why the part `part` of an entry is not a name the card holds as written; `isName` for
// the file name, else a folder.
std::string PartFault(const CString& part, bool isName) {
  const std::string what = std::string(isName ? "its file name" : "its folder") + " \"" + ShownText(part) + "\"";
  char16_t character = 0;
  switch (CardNameFaultOf(part.str(), &character)) {
    case CardNameFault::kHeld:
      break;
    case CardNameFault::kTooLong:
      return what + " is longer than " + std::to_string(kMaxCardNameLength) + " characters";
    case CardNameFault::kDotName:
      return what + (part.GetLength() == 2 ? " names the folder above: the file could leave the card"
                                           : " names the folder it stands in");
    case CardNameFault::kTrailingDotOrSpace:
      return what + " ends in \"" + ToLogText(part.Right(1)) + "\", which a FAT card and Windows drop";
    case CardNameFault::kRefusedCharacter: {
      const std::string shown = "\"" + RefusedEntryText(CString(std::u16string(1, character))) + "\"";
      if (character == u'/' || character == u'\\')
        return what + " holds " + shown + ", which separates folders: the file could leave the card";
      return what + " holds " + shown + ", which a card cannot hold in a name";
    }
    case CardNameFault::kDeviceName:
      return what + " names a device on Windows";
  }
  return what + " is no name the card holds";
}

// Reads entry `index` of `count` into `row`, checked against the entries `taken` before
// it, to which it is added when it is taken; 0, or the failure code after its line is
// logged and its cause told.
int ReadEntry(CTarvelloDlg* dialog, ManifestKind kind, Causes& causes, int index, int count, FileEntry& row,
              std::vector<TakenEntry>& taken) {
  const CString& endTag = kind == ManifestKind::kData ? dialog->regionEnd : dialog->deviceEnd;
  // The text after "<File>" is kept only as far as an entry can be taken. The section's end
  // tag is looked for only to tell a section that ends too early.
  std::u16string kept;
  const ScannedLine line = causes.Count(ScanLine(
      dialog->configFile, kFileBegin, kFileEnd,
      [&kept](std::u16string_view text, const ScannedLine&) {
        kept.append(text.substr(0, kMaxEntryLength - kept.size()));
        return kept.size() < kMaxEntryLength;
      },
      endTag.str()));
  const std::int64_t begin = line.first;
  const std::int64_t end = line.second;
  if (begin < 0 || end <= 0) {
    LogPrint(dialog, ">>ConfigFileParse file error s: %d, e: %d!\r\n", LoggedPosition(begin), LoggedPosition(end));
    if (DiagnosticsWanted()) {
      const std::string place = std::to_string(index + 1) + " of " + std::to_string(count);
      if (line.atEnd) {
        causes.Tell(line, "it ends " + AfterFiles(index, count));
      } else if (line.empty) {
        causes.Tell(line, "the line is empty, where file " + place + " should be");
      } else if (begin < 0 && line.third >= 0) {
        causes.Tell(line, causes.EndTag() + " ends the section " + AfterFiles(index, count));
      } else if (begin < 0) {
        causes.Tell(line, "the line holds no <File>, where file " + place + " should be");
      } else if (end < 0) {
        causes.Tell(line, "the line's <File> has no </File>");
      } else {
        causes.Tell(line, "the line begins with </File>");
      }
    }
    return kConfigFileTagsError;
  }
  const std::int64_t length = end - begin - static_cast<std::int64_t>(kFileBegin.size());
  if (length <= 0) {
    LogPrint(dialog, ">>ConfigFileParse file null!\r\n");
    if (DiagnosticsWanted()) {
      causes.Tell(line, length == 0 ? "the <File> entry is empty"
                                    : "the line's first </File> stands before its <File>");
    }
    return kConfigFileEmpty;
  }
  // Longer than any entry that can be taken: refused, shown by its start, which fills the
  // log's line long before its end would.
  const bool tooLong = length > static_cast<std::int64_t>(kept.size());
  if (!tooLong) kept.resize(static_cast<std::size_t>(length));
  const CString entry(std::move(kept));

  // Every part is checked before the row is written, so a refused entry leaves no trace.
  const int separators = CountOf(entry, u':');
  std::array<CString, kMaxParts> parts;
  std::u16string key;
  int faulty = 0;
  const TakenEntry* sameFile = nullptr;
  Refusal refusal = tooLong ? Refusal::kTooLong : separators > kMaxSeparators ? Refusal::kTooManyParts : Refusal::kNone;
  if (refusal == Refusal::kNone) {
    parts = SplitParts(entry, separators);
    refusal = UnsafePath(parts, separators, &faulty);
  }
  if (refusal == Refusal::kNone) {
    key = CardPathKey(std::span<const CString>(parts.data(), static_cast<size_t>(separators) + 1));
    sameFile = EntryOfTheSameFile(entry, key, taken);
    if (sameFile != nullptr) refusal = Refusal::kSameFile;
  }
  if (refusal != Refusal::kNone) {
    LogPrint(dialog, ">>ConfigFileParse file refused: %s\r\n", RefusedEntryText(entry).c_str());
    if (DiagnosticsWanted()) {
      std::string why;
      switch (refusal) {
        case Refusal::kNone:
          break;
        case Refusal::kTooLong:
          why = "it is longer than " + std::to_string(kMaxEntryLength) + " characters, more than any entry can hold";
          break;
        case Refusal::kTooManyParts:
          why = "it has " + std::to_string(separators) + " \":\", and an entry has at most " +
                std::to_string(kMaxSeparators);
          break;
        case Refusal::kPart:
          why = PartFault(parts[static_cast<size_t>(faulty)], faulty == separators);
          break;
        case Refusal::kManifestCopy:
          why = "it names the run's own copy of the manifest, which the run deletes at its end";
          break;
        case Refusal::kSameFile:
          why = "it names the same file on the card as \"" + ShownText(sameFile->text) + "\" on line " +
                std::to_string(sameFile->line);
          break;
      }
      causes.Tell(line, "the entry \"" + ShownText(entry) + "\" is refused: " + why);
    }
    return kConfigFileRefused;
  }
  taken.push_back({entry, std::move(key), causes.Line()});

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
  Causes causes(*dialog, kind);

  // The section's start: the first line holding the tag, unless the text ends before it.
  for (;;) {
    const ScannedLine line = causes.Count(ScanLine(dialog->configFile, beginTag.str(), {}, {}));
    if (line.empty) {
      LogPrint(dialog, "ConfigFileParse area error!\r\n");
      if (DiagnosticsWanted()) {
        causes.Tell(line, line.atEnd ? "it has no " + causes.Section() + " (no line holds " + causes.BeginTag() + ")"
                                     : "the line is empty, which ends the manifest before its " + causes.Section());
      }
      return kConfigAreaError;
    }
    if (line.first >= 0) break;
  }

  // The number is read from the text after "<Total>", cut to as many characters as the
  // position of "</Total>". On a line in order the cut lies past the number, which ends at
  // the "<" of "</Total>" at the latest; on a line where "</Total>" comes first (and so is
  // known when the number's text begins) it keeps only what stands that far after "<Total>".
  DecimalReader number;
  bool limited = false;
  const ScannedLine totalLine = causes.Count(ScanLine(dialog->configFile, kTotalBegin, kTotalEnd,
                                                      [&](std::u16string_view text, const ScannedLine& sofar) {
                                                        if (!limited && sofar.second >= 0)
                                                          number.SetLimit(sofar.second);
                                                        limited = true;
                                                        return number.Take(text);
                                                      }));
  if (totalLine.empty) {
    LogPrint(dialog, ">>ConfigFileParse total error 01!\r\n");
    if (DiagnosticsWanted()) {
      causes.Tell(totalLine, totalLine.atEnd ? "no <Total> line: the manifest ends after " + causes.BeginTag()
                                             : "no <Total> line: the line after " + causes.BeginTag() + " is empty");
    }
    return kConfigTotalMissing;
  }
  const std::int64_t totalBegin = totalLine.first;
  const std::int64_t totalEnd = totalLine.second;
  if (totalBegin < 0 || totalEnd <= 0) {
    LogPrint(dialog, ">>ConfigFileParse total error s: %d, e: %d!\r\n", LoggedPosition(totalBegin),
             LoggedPosition(totalEnd));
    if (DiagnosticsWanted()) {
      causes.Tell(totalLine, totalBegin < 0 ? "the count line holds no <Total>"
                             : totalEnd < 0 ? "the count line holds no </Total>"
                                            : "the count line begins with </Total>");
    }
    return kConfigTotalTagsError;
  }
  const int count = number.Value();
  if (count < 1 || count > kMaxFileCount) {
    LogPrint(dialog, ">>ConfigFileParse total error count: %d\r\n", count);
    if (DiagnosticsWanted()) {
      const std::string range = "; a section lists 1 to " + std::to_string(kMaxFileCount) + " files";
      if (!number.SawDigits()) {
        causes.Tell(totalLine, "<Total> holds no number, which counts as 0" + range);
      } else if (count < 1) {
        causes.Tell(totalLine, "the count is " + std::to_string(count) + range);
      } else {
        causes.Tell(totalLine, "the count " + std::to_string(count) + " is over " + std::to_string(kMaxFileCount) +
                                   ", the most files a section lists");
      }
    }
    return kConfigTotalCountError;
  }

  dialog->fileCount = count;
  LogPrint(dialog, ">>ConfigFileParse total: %d\r\n", dialog->fileCount);
  if (isData) LogPrint(dialog, "<fileCount>: %d!\r\n", dialog->fileCount);

  std::vector<TakenEntry> taken;
  taken.reserve(static_cast<size_t>(dialog->fileCount));
  for (int i = 0; i < dialog->fileCount; ++i) {
    const int code = ReadEntry(dialog, kind, causes, i, count, dialog->fileList[i], taken);
    if (code != kConfigParseOk) return code;
  }

  // "<File>" is looked for only to tell a section that lists more files than it counts.
  const ScannedLine endLine = causes.Count(ScanLine(dialog->configFile, endTag.str(), kFileBegin, {}));
  if (endLine.first < 0) {
    LogPrint(dialog, ">>ConfigFileParse end error!\r\n");
    if (DiagnosticsWanted()) {
      const std::string end = causes.EndTag();
      if (endLine.atEnd) {
        causes.Tell(endLine, "it ends after " + CountedFiles(count) + ", without " + end);
      } else if (endLine.empty) {
        causes.Tell(endLine,
                    "the line after " + CountedFiles(count) + " is empty, where " + end + " should end the section");
      } else if (endLine.second >= 0) {
        causes.Tell(endLine, "the line holds another <File> where " + end + " should end " + CountedFiles(count));
      } else {
        causes.Tell(endLine, "no " + end + " on the line after " + CountedFiles(count));
      }
    }
    return kConfigEndError;
  }
  LogPrint(dialog, ">>ConfigFileParse success!\r\n");
  return kConfigParseOk;
}

}  // namespace

int ConfigFileParse(CTarvelloDlg* dialog) { return ParseManifest(dialog, ManifestKind::kData); }

int FirmwareConfigFileParse(CTarvelloDlg* dialog) { return ParseManifest(dialog, ManifestKind::kFirmware); }
