/*
 * Converts UTF-16 text, piece by piece, into UTF-8 for a terminal, copying runs of non-control
 * characters whole and writing every other control character in an escaped form. A CR at the end
 * of a piece is kept in heldCarriageReturn_ and settled by the next Escape call or by Finish, so
 * Finish must follow the last piece.
 */
#include "tools/cli/terminal_text.h"

#include "platform/core/cstring.h"

namespace {

bool IsControl(char16_t c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F); }

void AppendEscaped(char16_t c, std::string* out) {
  constexpr char kHex[] = "0123456789abcdef";
  if (c == u'\t') {
    *out += "\\t";
  } else if (c == u'\r') {
    *out += "\\r";
  } else if (c >= 0x80) {
    *out += "\\u00";
    *out += kHex[(c >> 4) & 0xF];
    *out += kHex[c & 0xF];
  } else {
    *out += "\\x";
    *out += kHex[(c >> 4) & 0xF];
    *out += kHex[c & 0xF];
  }
}

}  // namespace

std::string TerminalText::Escape(std::u16string_view piece) {
  std::string out;
  if (piece.empty()) return out;
  if (heldCarriageReturn_) {
    heldCarriageReturn_ = false;
    // A held CR followed by an LF at the start of this piece is written as a line end.
    if (piece.front() == u'\n') {
      out += "\r\n";
      piece.remove_prefix(1);
    } else {
      AppendEscaped(u'\r', &out);
    }
  }
  // Plain runs are converted whole, so a surrogate pair is never cut apart.
  std::size_t plainFrom = 0;
  for (std::size_t i = 0; i < piece.size(); ++i) {
    const char16_t c = piece[i];
    // An LF stays inside the plain run, so it is copied unchanged.
    if (!IsControl(c) || c == u'\n') continue;
    out += ToUtf8(piece.substr(plainFrom, i - plainFrom));
    plainFrom = i + 1;
    if (c != u'\r') {
      AppendEscaped(c, &out);
    } else if (i + 1 == piece.size()) {
      // A trailing CR writes nothing yet.
      heldCarriageReturn_ = true;
    } else if (piece[i + 1] == u'\n') {
      out += "\r\n";
      // Skips the LF so the next run does not copy it a second time.
      ++i;
      plainFrom = i + 1;
    } else {
      AppendEscaped(c, &out);
    }
  }
  out += ToUtf8(piece.substr(plainFrom));
  return out;
}

std::string TerminalText::Finish() {
  std::string out;
  if (heldCarriageReturn_) AppendEscaped(u'\r', &out);
  heldCarriageReturn_ = false;
  return out;
}
