// The command lines of the two programs, read the same way by both:
//   tarvello     [--host HOST[:PORT]] [--choose-folder] [FOLDER]
//   tarvello-cli [--firmware] [--host HOST[:PORT]] [FOLDER]
// and, for either, --help (also -h, on Windows also /?) and --version (also -V), which
// print and end the program. `--host=HOST` is the same as `--host HOST`. `--` ends the
// options: what follows is FOLDER even when it begins with '-'. FOLDER may also be given
// as a file:// URL of this computer, the form desktop launchers pass.
#pragma once

#include <optional>
#include <string>
#include <string_view>

enum class Program { Window, Runner };

enum class CommandAction {
  Run,        // update the card
  Help,       // print UsageText and end with 0
  Version,    // print VersionText and end with 0
  UsageError  // print UsageErrorText and end with 2
};

enum class UpdateKind { Data, Firmware };

// Where the card is: the current directory, the FOLDER argument, or (the window program
// with --choose-folder and no FOLDER) the folder the user picks.
enum class CardFolder { CurrentDirectory, Argument, Chosen };

// Whether the runner tells the cause of a failure (--verbose).
enum class Diagnostics { Quiet, Verbose };

struct CommandLine {
  CommandAction action = CommandAction::Run;
  UpdateKind update = UpdateKind::Data;
  CardFolder folder = CardFolder::CurrentDirectory;
  // With CardFolder::Argument: the index of FOLDER in argv.
  int folderIndex = 0;
  // The --host value as given, unchecked.
  std::optional<std::string> host;
  // The runner's --verbose: the cause of a failure on standard error.
  Diagnostics diagnostics = Diagnostics::Quiet;
  // With CommandAction::UsageError: what is wrong, in one line ("--firmware given twice").
  std::string error;
};

// Reads argv[1] .. argv[argc - 1]. Never fails: a line that is not understood gives
// CommandAction::UsageError with the reason.
[[nodiscard]] CommandLine ParseCommandLine(Program program, int argc, char** argv);

// With CardFolder::Argument: makes FOLDER (or the path of its file:// URL, read with this
// system's PathOfFileUrl) the current directory, as if the program had been started
// there. False, changing nothing, when it names nothing that can be entered as a folder
// (see EnterFolderArgument), or it is a file:// URL that names no folder of this computer.
// True at once for the other card folders.
[[nodiscard]] bool EnterCardFolder(const CommandLine& line, int argc, char** argv);
// The line that refuses the card folder that EnterCardFolder could not enter, naming it as
// the user gave it (on Windows from the wide command line, where argv holds only what the
// ANSI code page can).
std::string FolderRefusalText(Program program, const CommandLine& line, int argc, char** argv);

// The program's name as the user types it: "tarvello" or "tarvello-cli".
const char* ProgramName(Program program);
// The --help text, ending in "\n".
std::string UsageText(Program program);
// The --version text: the name and version on the first line, then the built-in update
// host and the licence.
std::string VersionText(Program program);
// The two lines of a usage error: "PROGRAM: ERROR" and "Try 'PROGRAM --help' ...".
std::string UsageErrorText(Program program, std::string_view error);

// How a system writes a local path.
enum class PathSyntax { Posix, Windows };
// This system's (one file per system).
extern const PathSyntax kSystemPathSyntax;

// Whether `argument` is a file:// URL (the scheme in any case) rather than a path.
[[nodiscard]] bool IsFileUrl(std::string_view argument);

// The local path, in UTF-8, that a file:// URL of this computer names. Its host is empty or
// "localhost"; its path's %-escapes are decoded. For PathSyntax::Posix the decoded path as
// it is: "file:///media/u/CARD" and "file://localhost/media/u/My%20Card" give
// "/media/u/CARD" and "/media/u/My Card". For PathSyntax::Windows a path on a drive, with
// '\' for '/': "file:///C:/Card%20A/" gives "C:\Card A\", "file:///E:" "E:\".
// Nothing (nullopt) for a URL that is not file://, one of another host (so also a share of
// another computer, whether written file://server/share or file:////server/share), one
// with a query or fragment, a malformed %-escape or a decoded NUL, and, for Windows, a
// path without a drive or one that is not UTF-8.
[[nodiscard]] std::optional<std::string> PathOfFileUrl(std::string_view url, PathSyntax syntax);

// Whether `argument` is this system's own spelling of a help request beyond -h and --help
// (on Windows "/?"; none on other systems). One file per system.
[[nodiscard]] bool IsSystemHelpRequest(std::string_view argument);
