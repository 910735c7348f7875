/*
 * POSIX streams already carry bytes unchanged; only isatty is asked.
 */
#include "platform/console.h"

#include <unistd.h>

void UseExactStandardStreams() {}

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }
