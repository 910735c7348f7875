#include "tools/cli/progress_line.h"

#include <algorithm>
#include <cstdio>

#include "tools/cli/terminal_text.h"

namespace {

constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

// The fewest columns a shortened name keeps ("..." and nine of its own) before the figures
// give way to it: fewer tell too little of which file it is.
constexpr std::size_t kNameAtLeast = 12;

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The character of UTF-8 text that starts at byte `at`.
char32_t CodePointAt(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 1;
  char32_t code = lead;
  if (lead >= 0xF0) {
    length = 4;
    code = lead & 0x07;
  } else if (lead >= 0xE0) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xC0) {
    length = 2;
    code = lead & 0x1F;
  }
  for (std::size_t i = 1; i < length && at + i < text.size() && IsContinuation(text[at + i]); ++i)
    code = (code << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  return code;
}

// The columns a terminal gives the character: two for the wide characters of East Asian
// scripts (the fullwidth forms, CJK ideographs, kana, Hangul syllables) and emoji, one for
// the rest. Where a terminal gives fewer (a combining mark takes none), the line is only
// shorter than it could be; never wider than counted.
std::size_t ColumnsOfCharacter(char32_t c) {
  struct Range {
    char32_t first;
    char32_t last;
  };
  static constexpr Range kWide[] = {
      {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},
      {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},
      {0x2693, 0x2693},   {0x26A1, 0x26A1},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},
      {0x26CE, 0x26CE},   {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F5},   {0x26FA, 0x26FD},
      {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},
      {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
      {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x2E80, 0x303E},   {0x3041, 0x33FF},
      {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xA960, 0xA97F},   {0xAC00, 0xD7A3},
      {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},
      {0x16FE0, 0x18CFF}, {0x1B000, 0x1B2FF}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E},
      {0x1F191, 0x1F19A}, {0x1F200, 0x1F2FF}, {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF}, {0x1F7E0, 0x1F7EB},
      {0x1F90C, 0x1F9FF}, {0x1FA70, 0x1FAFF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
  };
  for (const Range& range : kWide)
    if (c >= range.first && c <= range.last) return 2;
  return 1;
}

// The columns UTF-8 `text` takes on a terminal.
std::size_t ColumnsOf(std::string_view text) {
  std::size_t columns = 0;
  for (std::size_t at = 0; at < text.size(); ++at)
    if (!IsContinuation(text[at])) columns += ColumnsOfCharacter(CodePointAt(text, at));
  return columns;
}

// The longest end of UTF-8 `text` that takes at most `columns` columns: a wide character
// that would need one more column than is left stays out whole.
std::string LastColumns(std::string_view text, std::size_t columns) {
  std::size_t start = text.size();
  std::size_t taken = 0;
  while (start > 0) {
    std::size_t at = start - 1;
    while (at > 0 && IsContinuation(text[at])) --at;
    const std::size_t width = ColumnsOfCharacter(CodePointAt(text, at));
    if (taken + width > columns) break;
    taken += width;
    start = at;
  }
  return std::string(text.substr(start));
}

}  // namespace

std::string FormatByteCount(std::int64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes < 0 ? 0 : bytes) + " B";
  const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes) / 1024.0;
  std::size_t unit = 0;
  // The next unit once the figure would show as 1024.0 or more.
  while (value >= 1023.95 && unit + 1 < std::size(units)) {
    value /= 1024.0;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
  return text;
}

std::string FormatProgressLine(std::u16string_view name, std::int64_t bytes, std::int64_t total,
                               double bytesPerSecond, std::size_t columns) {
  const std::string count = FormatByteCount(bytes);
  const std::string of = total > 0 ? " of " + FormatByteCount(total) : "";
  const std::string rate =
      bytesPerSecond >= 0 ? "  " + FormatByteCount(static_cast<std::int64_t>(bytesPerSecond)) + "/s" : "";
  // From the most the line tells to the least; the figures are ASCII, a column a byte.
  const std::string figureForms[] = {count + of + rate, count + of, count};
  TerminalText escaper;
  std::string shownName = escaper.Escape(name);
  shownName += escaper.Finish();
  const std::size_t nameColumns = ColumnsOf(shownName);
  for (const std::string& figures : figureForms) {
    const std::size_t used = figures.size() + 2;
    if (used > columns) continue;
    const std::size_t room = columns - used;
    if (nameColumns <= room) return shownName + "  " + figures;
    if (room >= kNameAtLeast) return "..." + LastColumns(shownName, room - 3) + "  " + figures;
  }
  for (const std::string& figures : figureForms)
    if (figures.size() <= columns) return figures;
  return {};
}

int ChooseTerminalColumns(int systemColumns, const char* columnsVariable) {
  if (systemColumns > 0) return systemColumns;
  if (columnsVariable == nullptr || *columnsVariable == '\0') return 0;
  // Wider than any screen is a mistake, not a width.
  constexpr int kWidest = 10000;
  int columns = 0;
  for (const char* c = columnsVariable; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return 0;
    columns = columns * 10 + (*c - '0');
    if (columns > kWidest) return 0;
  }
  return columns;
}

std::size_t ProgressLine::Columns() const {
  const int terminal = terminalColumns_ ? terminalColumns_() : 0;
  return terminal > 0 ? static_cast<std::size_t>(terminal) - 1 : kColumns;
}

std::string ProgressLine::Update(Clock::time_point now, int index, std::u16string_view name, std::int64_t bytes,
                                 std::int64_t total) {
  if (index != index_) {
    // A new file: the bar still shows the last file's end until this file's first progress.
    index_ = index;
    firstBytes_ = bytes;
    firstTotal_ = total;
    moved_ = false;
  }
  if (!moved_) {
    if (bytes == firstBytes_ && total == firstTotal_) return {};
    moved_ = true;
    fileStart_ = now;
  }
  if (shown_ && now - drawn_ < kRedrawEvery) return {};
  // The rate over the file so far, once there is a fifth of a second to measure it over.
  const double seconds = std::chrono::duration<double>(now - fileStart_).count();
  const double rate = seconds >= 0.2 ? static_cast<double>(bytes) / seconds : -1.0;
  const std::size_t columns = Columns();
  const std::string text = FormatProgressLine(name, bytes, total, rate, columns);
  // Too narrow a terminal for any of it: a line drawn while it was wider goes.
  if (text.empty()) return Erase();
  // Appended piece by piece here and below: GCC 12 at -O2 sees an overlapping copy
  // (-Wrestrict) in the inlined `"\r" + std::string` that is not there.
  std::string drawing = "\r";
  drawing.append(text);
  const std::size_t width = ColumnsOf(text);
  // What a narrower terminal has cut off the last drawing is no longer there to blank.
  const std::size_t covered = std::min(shownWidth_, columns);
  if (shown_ && width < covered) drawing.append(covered - width, ' ');
  drawn_ = now;
  shown_ = true;
  shownWidth_ = width;
  return drawing;
}

std::string ProgressLine::Erase() {
  if (!shown_) return {};
  shown_ = false;
  std::string erasure = "\r";
  erasure.append(std::min(shownWidth_, Columns()), ' ').append("\r");
  return erasure;
}
