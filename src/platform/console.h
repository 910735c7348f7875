// The standard streams of a program run from a terminal or a console.
#pragma once

#include <cstdio>

// Readies standard output and standard error to carry UTF-8 bytes exactly: on Windows they
// are switched to binary mode (no "\n" turned into "\r\n") and a console window is told to
// read what it is given as UTF-8. Nothing to do on POSIX. Call it before the first write.
void UseExactStandardStreams();

// Whether `stream` is a terminal (a console window on Windows) rather than a pipe or a file.
[[nodiscard]] bool IsTerminal(std::FILE* stream);
