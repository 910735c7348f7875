// Text bound for a terminal. The log carries names from the update server's manifest, and
// a control character in one would reach the terminal as a command: an ESC sequence can
// rewrite the screen, and some terminals obey the C1 controls as well. On a terminal every
// control character is therefore shown in a visible escaped form, except the line ends
// "\r\n" and a lone "\n":
//   TAB                                  \t
//   a CR that no LF follows              \r
//   any other C0 control, and DEL        \xHH, two lowercase hex digits (ESC \x1b, BEL \x07,
//                                        NUL \x00, DEL \x7f)
//   the C1 controls U+0080..U+009F       \u0080 .. \u009f
// Everything else, a backslash included, stays as it is. The result is UTF-8.
#pragma once

#include <string>
#include <string_view>

class TerminalText {
 public:
  // The bytes to write for the next piece of the text. A CR at the end of a piece is held
  // back until the next piece tells whether an LF follows it, so a line end split across
  // two pieces still counts as "\r\n".
  [[nodiscard]] std::string Escape(std::u16string_view piece);
  // The end of the text: what is still held back (a final CR, shown as \r), else nothing.
  [[nodiscard]] std::string Finish();

 private:
  bool heldCarriageReturn_ = false;
};
