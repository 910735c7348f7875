/*
 * Posix hooks: no extra help spelling, and paths in Posix syntax.
 */
#include "app/command_line.h"

bool IsSystemHelpRequest(std::string_view) { return false; }

const PathSyntax kSystemPathSyntax = PathSyntax::Posix;
