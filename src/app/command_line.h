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
  // With CardFolder::Argument: the index of FOLDER in argv, and, when it was a file://
  // URL, the path it names (UTF-8 bytes as decoded from the URL); else empty.
  int folderIndex = 0;
  std::string folderFromUrl;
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

// With CardFolder::Argument: makes FOLDER (or the path of its file:// URL) the current
// directory, as if the program had been started there. False, changing nothing, when it
// names nothing that can be entered as a folder (see EnterFolderArgument). True at once
// for the other card folders.
[[nodiscard]] bool EnterCardFolder(const CommandLine& line, int argc, char** argv);

// The program's name as the user types it: "tarvello" or "tarvello-cli".
const char* ProgramName(Program program);
// The --help text, ending in "\n".
std::string UsageText(Program program);
// The --version text: the name and version on the first line, then the built-in update
// host and the licence.
std::string VersionText(Program program);
// The two lines of a usage error: "PROGRAM: ERROR" and "Try 'PROGRAM --help' ...".
std::string UsageErrorText(Program program, std::string_view error);

// The local path that a file:// URL names: "file:///media/u/CARD" and
// "file://localhost/media/u/My%20Card" give "/media/u/CARD" and "/media/u/My Card".
// Nothing (nullopt) for a URL of another host, one that is not file://, or one whose
// decoded path would hold a NUL or a malformed %-escape.
[[nodiscard]] std::optional<std::string> PathOfFileUrl(std::string_view url);

// Whether `argument` is this system's own spelling of a help request beyond -h and --help
// (on Windows "/?"; none on other systems). One file per system.
[[nodiscard]] bool IsSystemHelpRequest(std::string_view argument);
