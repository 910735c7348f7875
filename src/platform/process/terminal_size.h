// The size of the terminal a program's stream is drawn on.
#pragma once

#include <cstdio>

// The columns of the terminal (on Windows, of the console window's visible part) that
// `stream` writes to, as the system tells them now: a terminal may be resized at any time,
// so ask again before each drawing that must fit. 0 when it cannot be told: the stream is
// a pipe, a file or no terminal at all, or the system knows no size for that terminal.
[[nodiscard]] int TerminalColumns(std::FILE* stream);
