// The log pane: the one way in which text reaches the main dialog's log.
#pragma once

class CTarvelloDlg;

// Formats `format` with its own small conversion set (see log_format.h), converts the line
// from the ANSI code page to UTF-16 and inserts it at the log pane's caret: any selection
// is collapsed first (not replaced), the caret is scrolled into view, and the caret ends
// after the new text. Adds no line end of its own. Reports no failure; from another thread
// it returns once the user-interface thread has inserted the line.
void LogPrint(CTarvelloDlg* dialog, const char* format, ...);
