#include "log/log_print.h"

#include <cstdarg>
#include <iterator>

#include "app/tarvello_dlg.h"
#include "log/log_format.h"
#include "platform/core/text_convert.h"

void LogPrint(CTarvelloDlg* dialog, const char* format, ...) {
  // Both buffers live in the call, so a line from one thread can never mix with another's.
  char line[kLogLineSize];
  va_list args;
  va_start(args, format);
  FormatLogLine(line, format, args);
  va_end(args);

  // A line of at most 499 bytes never needs more than 500 UTF-16 units with its
  // terminator; the conversion stops at the first zero byte, so a "%c" of 0 ends the line.
  char16_t wide[kLogLineSize] = {};
  MultiByteToWideChar(CP_ACP, 0, line, -1, wide, kLogLineSize);

  // The three messages go as one group: one hand-over to the window per line.
  const HWND pane = dialog->logEdit.m_hWnd;
  MessageCall calls[] = {
      {pane, EM_SETSEL, static_cast<WPARAM>(-1), -1, 0},
      {pane, EM_SCROLLCARET, 0, 0, 0},
      {pane, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(wide), 0},
  };
  SendMessages(calls, std::size(calls));
}
