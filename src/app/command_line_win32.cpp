/*
 * Windows hooks: "/?" asks for help, and paths in Windows syntax.
 */
#include "app/command_line.h"

bool IsSystemHelpRequest(std::string_view argument) { return argument == "/?"; }

const PathSyntax kSystemPathSyntax = PathSyntax::Windows;
