// One manifest line as the parsers look at it, read in pieces of a bounded size, so that the
// memory a parse takes stays bounded whatever the length of a line: whether the line is
// empty, where two tags first stand in it, and the text that follows the first tag, fed to
// the caller as it arrives. Every character of the line is looked at, so a tag far into a
// long line is found just as in a short one.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/files/stdio_file.h"

struct ScannedLine {
  // No characters at all: an empty line, the end of the file, a read error inside the line
  // or a reader that is not open.
  bool empty = true;
  // Of the empty lines: the file ended (or could not be read) before the line began, so no
  // line was read at all.
  bool atEnd = false;
  // 0-based positions of the first occurrence of each tag, -1 where it is absent. An empty
  // tag stands at position 0 of every line.
  std::int64_t first = -1;
  std::int64_t second = -1;
  std::int64_t third = -1;
};

// Takes, in order, pieces of the text that follows the first tag's first occurrence up to
// the line's end, with the line as scanned so far: both tags' positions are set as far as
// the end of the piece, so a second tag that stands before the first is known from the
// first call on. Returns false once it wants no more of the text.
using FollowingText = std::function<bool(std::u16string_view text, const ScannedLine& sofar)>;

// Reads the next whole line of `file`, finding `firstTag`, `secondTag` and `thirdTag` (any
// may be empty) as CString::Find would in the whole line. `follow` may be empty. A read
// error inside the line gives an empty line, as a line reader gives for one: the line's
// earlier pieces may have reached `follow` by then.
[[nodiscard]] ScannedLine ScanLine(CStdioFile& file, std::u16string_view firstTag, std::u16string_view secondTag,
                                   const FollowingText& follow, std::u16string_view thirdTag = {});

// A position as the log shows it: within int, the largest where it would not fit.
[[nodiscard]] int LoggedPosition(std::int64_t position);
