#include "manifest/manifest_line.h"

#include <algorithm>
#include <climits>
#include <string>

namespace {

// How many characters are read at a time: long lines cost this much, not their length.
constexpr std::size_t kPieceLength = 64 * 1024;

// Finds `tag` in `window`, whose first character stands at `windowStart` in the line,
// unless it was found before.
void FindTag(std::u16string_view window, std::int64_t windowStart, std::u16string_view tag, std::int64_t* position) {
  if (*position >= 0) return;
  if (tag.empty()) {
    *position = 0;
    return;
  }
  const std::size_t found = window.find(tag);
  if (found != std::u16string_view::npos) *position = windowStart + static_cast<std::int64_t>(found);
}

}  // namespace

ScannedLine ScanLine(CStdioFile& file, std::u16string_view firstTag, std::u16string_view secondTag,
                     const FollowingText& follow, std::u16string_view thirdTag) {
  ScannedLine line;
  if (firstTag.empty()) line.first = 0;
  if (secondTag.empty()) line.second = 0;
  if (thirdTag.empty()) line.third = 0;
  // Each search runs over the new piece with the last characters of the one before, as
  // many as a tag can reach back, so a tag cut between two pieces is found; one that lies
  // wholly in those characters was found in the piece before.
  const std::size_t longest = std::max({firstTag.size(), secondTag.size(), thirdTag.size()});
  const std::size_t carried = longest > 0 ? longest - 1 : 0;
  std::u16string window;
  std::int64_t windowStart = 0;
  std::int64_t followFrom = -1;  // the position of the next character `follow` is owed
  bool following = static_cast<bool>(follow);
  CString piece;
  for (bool begun = false;; begun = true) {
    const CStdioFile::LinePiece read = file.ReadLinePiece(piece, kPieceLength);
    if (read == CStdioFile::LinePiece::None) {
      // The end of the file before the line, or a read error inside it: an empty line.
      ScannedLine empty;
      empty.atEnd = !begun;
      if (firstTag.empty()) empty.first = 0;
      if (secondTag.empty()) empty.second = 0;
      if (thirdTag.empty()) empty.third = 0;
      return empty;
    }
    const std::u16string& text = piece.str();
    if (!text.empty()) line.empty = false;
    const std::size_t keep = std::min(window.size(), carried);
    windowStart += static_cast<std::int64_t>(window.size() - keep);
    window.erase(0, window.size() - keep);
    window += text;
    FindTag(window, windowStart, firstTag, &line.first);
    FindTag(window, windowStart, secondTag, &line.second);
    FindTag(window, windowStart, thirdTag, &line.third);

    if (following && line.first >= 0) {
      const std::int64_t textStart = windowStart + static_cast<std::int64_t>(keep);
      const std::int64_t textEnd = textStart + static_cast<std::int64_t>(text.size());
      if (followFrom < 0) followFrom = line.first + static_cast<std::int64_t>(firstTag.size());
      if (followFrom < textEnd) {
        // The first tag ends in this piece (never in the characters carried over), or the
        // text it is followed by began in an earlier one.
        const auto offset = static_cast<std::size_t>(std::max<std::int64_t>(followFrom - textStart, 0));
        following = follow(std::u16string_view(text).substr(offset), line);
        followFrom = textEnd;
      }
    }
    if (read == CStdioFile::LinePiece::Last) return line;
  }
}

int LoggedPosition(std::int64_t position) { return position > INT_MAX ? INT_MAX : static_cast<int>(position); }
