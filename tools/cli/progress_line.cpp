#include "tools/cli/progress_line.h"

#include <cstdio>

#include "tools/cli/terminal_text.h"

namespace {

constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

// The characters of UTF-8 text, as a terminal counts them (a wide character as one).
std::size_t CountCharacters(std::string_view text) {
  std::size_t count = 0;
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  return count;
}

// The end of UTF-8 `text` that holds `characters` characters.
std::string LastCharacters(std::string_view text, std::size_t characters) {
  std::size_t start = text.size();
  std::size_t taken = 0;
  while (start > 0 && taken < characters) {
    --start;
    if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) ++taken;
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
  std::string figures = "  " + FormatByteCount(bytes);
  if (total > 0) figures += " of " + FormatByteCount(total);
  if (bytesPerSecond >= 0) figures += "  " + FormatByteCount(static_cast<std::int64_t>(bytesPerSecond)) + "/s";
  TerminalText escaper;
  std::string shownName = escaper.Escape(name);
  shownName += escaper.Finish();
  const std::size_t room = columns > figures.size() ? columns - figures.size() : 0;
  if (CountCharacters(shownName) > room) shownName = room > 3 ? "..." + LastCharacters(shownName, room - 3) : "";
  return shownName + figures;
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
  // Appended piece by piece here and below: GCC 12 at -O2 sees an overlapping copy
  // (-Wrestrict) in the inlined `"\r" + std::string` that is not there.
  std::string drawing = "\r";
  drawing.append(FormatProgressLine(name, bytes, total, rate, kColumns));
  const std::size_t width = CountCharacters(drawing) - 1;
  if (shown_ && width < shownWidth_) drawing.append(shownWidth_ - width, ' ');
  drawn_ = now;
  shown_ = true;
  shownWidth_ = width;
  return drawing;
}

std::string ProgressLine::Erase() {
  if (!shown_) return {};
  shown_ = false;
  std::string erasure = "\r";
  erasure.append(shownWidth_, ' ').append("\r");
  return erasure;
}
