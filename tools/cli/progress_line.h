// The status line that the runner keeps on a terminal while a file arrives, as curl and wget
// do: the file's name, the bytes so far and of the whole, and the rate,
//   data/maps/north.dat  3.5 MiB of 8.0 MiB  1.0 MiB/s
// drawn over itself in place and erased before anything else is written to the terminal.
// Only a carriage return and blanks do that, no escape sequence, so that every terminal
// shows it the same way, a Windows console included. Only on a terminal: into a pipe or a
// file the runner's output stays exactly the log and the boxes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

// "512 B", "12.3 KiB", "3.5 MiB", "1.2 GiB": one decimal from KiB on.
std::string FormatByteCount(std::int64_t bytes);

// The line's text, at most `columns` terminal columns wide (a wide character, as of Chinese,
// Japanese or Korean, takes two): when it would be wider, the name loses its beginning to
// "...", so that the file's own name stays in view. Where that would leave the name fewer
// than 12 columns, the rate gives way, then the total; where even the bytes leave it too
// few, the figures stand alone, as many of them as fit; where not even the bytes fit,
// the text is empty. A total of 0 or less is unknown and not shown; a negative rate is
// not known yet and not shown. The name is shown with its control characters escaped
// (see terminal_text.h).
std::string FormatProgressLine(std::u16string_view name, std::int64_t bytes, std::int64_t total,
                               double bytesPerSecond, std::size_t columns);

// The terminal's width as the line goes by it: `systemColumns` when the system knows it
// (above 0), else the number that `columnsVariable` (the COLUMNS environment variable, or
// null) holds when it is a plain positive decimal number up to 10000, as shells and terminal
// tools leave it, else 0: unknown.
[[nodiscard]] int ChooseTerminalColumns(int systemColumns, const char* columnsVariable);

// When the line is drawn, and what it shows: fed with what the window shows of the file
// in hand, it answers the terminal bytes to write now, if any.
class ProgressLine {
 public:
  using Clock = std::chrono::steady_clock;
  // The width of the terminal the line is drawn on, asked at every drawing and erasure
  // (the terminal may be resized meanwhile); 0 when it is not known.
  using ColumnsSource = std::function<int()>;

  // A line for a terminal of unknown width: it takes kColumns.
  ProgressLine() = default;
  // A line that keeps within the width `terminalColumns` tells: one column narrower than
  // the terminal, so that the cursor never reaches the last column and wraps to the next
  // row, where a carriage return could no longer redraw or erase the line in place.
  explicit ProgressLine(ColumnsSource terminalColumns) : terminalColumns_(std::move(terminalColumns)) {}

  // The file in hand is `index` (its name `name`), the progress bar stands at `bytes` of
  // `total`. The bytes that draw the line anew ("\r", the text, blanks over what is left of
  // a longer line drawn before), or nothing:
  // nothing before the bar has moved for this file (it still shows the last one's end), and
  // nothing again within 100 ms of the last drawing. On a terminal too narrow for any of
  // the line, the line is erased instead when it shows, else nothing is written.
  [[nodiscard]] std::string Update(Clock::time_point now, int index, std::u16string_view name, std::int64_t bytes,
                                   std::int64_t total);
  // The bytes that erase the line when it is shown ("\r", blanks over it, "\r"), else
  // nothing. The next Update draws it again at once. The blanks, too, keep one column short
  // of the terminal's width: a terminal made narrower since the drawing has cut the line.
  [[nodiscard]] std::string Erase();

  // The width of the line when the terminal's width is not known, as on a terminal of 80.
  static constexpr std::size_t kColumns = 79;

 private:
  // The columns the line may take now.
  std::size_t Columns() const;

  ColumnsSource terminalColumns_;
  int index_ = -1;
  std::int64_t firstBytes_ = 0;
  std::int64_t firstTotal_ = 0;
  bool moved_ = false;
  Clock::time_point fileStart_{};
  Clock::time_point drawn_{};
  bool shown_ = false;
  std::size_t shownWidth_ = 0;  // the columns the drawn line covers
};
