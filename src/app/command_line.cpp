#include "app/command_line.h"

#include "app/update_host.h"
#include "platform/core/text_convert.h"
#include "platform/process/startup_folder.h"

#ifndef TARVELLO_VERSION
// Without a version from the build, the version line ends in 0.
#define TARVELLO_VERSION "0"
#endif

namespace {

// Where both programs take the update server's host from, in their usage texts.
#define HOST_SOURCES(program)                                                            \
  "The update server's host is the first of: --host, the environment variable\n"        \
  "TARVELLO_UPDATE_HOST, the line `host = HOST[:PORT]` in tarvello.ini beside the\n"    \
  "program, the same in ~/.config/tarvello/tarvello.ini (or $XDG_CONFIG_HOME), the\n"   \
  "built-in host (" program " --version names it).\n"

// Adjacent string literals, HOST_SOURCES with the program's name pasted in among them, join at
// compile time into one constant text.
constexpr const char* kWindowUsage =
    "usage: tarvello [--host HOST[:PORT]] [--choose-folder] [FOLDER]\n"
    "       tarvello --help | --version\n"
    "Opens the window that updates the memory card in FOLDER, else in the current\n"
    "directory, from the update server: its button 開始下載 runs the data update (the\n"
    "firmware update is `tarvello-cli --firmware`). FOLDER may be a file:// URL.\n"
    "\n"
    "  --host HOST[:PORT]  the update server (see below)\n"
    "  --choose-folder     without FOLDER, first ask for the card's folder\n"
    "  -h, --help          print this help (on Windows also /?)\n"
    "  -V, --version       print the version\n"
    "  --                  ends the options: what follows is FOLDER\n"
    "\n"
    HOST_SOURCES("tarvello")
    "Exit status: 0 when the window was closed, 2 for a bad argument, FOLDER or host\n"
    "setting, 3 when there is no display (tarvello-cli runs without one).\n";

// --firmware and --verbose appear only here because ParseCommandLine accepts them only for
// Program::Runner.
constexpr const char* kRunnerUsage =
    "usage: tarvello-cli [--firmware] [--host HOST[:PORT]] [--verbose] [FOLDER]\n"
    "       tarvello-cli --help | --version\n"
    "Updates the memory card in FOLDER, else in the current directory, from the update\n"
    "server, without a window: the data update, or with --firmware the firmware update.\n"
    "FOLDER may be a file:// URL.\n"
    "\n"
    "  --firmware          the firmware update for the device named on the card (R7305K)\n"
    "  --host HOST[:PORT]  the update server (see below)\n"
    "  --verbose           the cause of a failure on standard error: the URL and the\n"
    "                      server's answer or what failed on the way, or the file on\n"
    "                      the card, the step and the system's error\n"
    "  -h, --help          print this help (on Windows also /?)\n"
    "  -V, --version       print the version\n"
    "  --                  ends the options: what follows is FOLDER\n"
    "\n"
    HOST_SOURCES("tarvello-cli")
    "\n"
    "The log goes to standard output, each message box's text to standard error. On a\n"
    "terminal, standard error also shows the file that is arriving (its name, bytes so far\n"
    "and of the whole, rate) on one line that is erased before the next output, and\n"
    "control characters in the log are shown escaped: \\t for TAB, \\r for a CR without its\n"
    "LF, \\xHH for the other C0 controls and DEL (\\x1b is ESC), \\u0080..\\u009f for the C1\n"
    "controls; \"\\r\\n\" and \"\\n\" stay line ends. Into a pipe or a file the bytes are exact.\n"
    "SIGTERM, SIGINT and SIGHUP stop a run as closing the window does: the transfer stops,\n"
    "its temporary file goes, the old file stays, no box is shown, and the runner then ends\n"
    "by that signal. A closed standard output stops it the same way, ending by SIGPIPE.\n"
    "Exit status: 0 the update succeeded, 1 it failed, 2 a bad argument, FOLDER or host\n"
    "setting.\n";

#undef HOST_SOURCES

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Expects a digit IsHexDigit accepted: 'b' and 'B' both give 11, '7' gives 7.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// A decoded URL path ("/C:/Card A/") as a path on a Windows drive ("C:\Card A\"). Only
// a drive's paths: a rooted path without one ("/Card") means a folder of whichever drive
// is current, and "//server/share" a share of another computer, which is refused as any
// other host is.
std::optional<std::string> WindowsPathOfUrlPath(const std::string& path) {
  // A letter after the leading slash, then a colon, then the end or a separator: "/C:" and "/c:/x"
  // pass, "/C:x" and "/Card" do not.
  const bool onADrive = path.size() >= 3 && path[0] == '/' &&
                        ((path[1] >= 'A' && path[1] <= 'Z') || (path[1] >= 'a' && path[1] <= 'z')) &&
                        path[2] == ':' && (path.size() == 3 || path[3] == '/' || path[3] == '\\');
  if (!onADrive) return std::nullopt;
  // The name reaches the system as UTF-16: bytes that are no UTF-8 would turn into
  // another name.
  if (Utf16ToUtf8(Utf8ToUtf16(path)) != path) return std::nullopt;
  // The drive and one backslash come first, and the loop skips a separator at index 3 so it is not
  // doubled. So "/C:/Card A/" gives "C:\" then "Card A\", making "C:\Card A\", and "/E:" gives
  // "E:\".
  std::string local = path.substr(1, 2) + "\\";
  for (size_t i = 3; i < path.size(); ++i) {
    if (i == 3 && (path[i] == '/' || path[i] == '\\')) continue;
    // Every later '/' becomes '\', and a '\' already in the path stays as it is.
    local += path[i] == '/' ? '\\' : path[i];
  }
  return local;
}

}  // namespace

const char* ProgramName(Program program) { return program == Program::Window ? "tarvello" : "tarvello-cli"; }

std::string UsageText(Program program) { return program == Program::Window ? kWindowUsage : kRunnerUsage; }

// The version macro joins the space and newline literals at compile time; the host line is added
// at run time from BuiltInUpdateHost.
std::string VersionText(Program program) {
  return std::string(ProgramName(program)) + " " TARVELLO_VERSION "\n" +
         "built-in update host: " + BuiltInUpdateHost() + "\n" +
         "Copyright 2026 The Tarvello developers. MIT License.\n";
}

// For the window program and "--host given twice" it gives "tarvello: --host given twice" and then
// "Try 'tarvello --help' for more information."
std::string UsageErrorText(Program program, std::string_view error) {
  std::string text = ProgramName(program);
  text.append(": ").append(error).append("\n");
  text.append("Try '").append(ProgramName(program)).append(" --help' for more information.\n");
  return text;
}

bool IsFileUrl(std::string_view argument) {
  constexpr std::string_view kScheme = "file://";
  return EqualsIgnoringAsciiCase(argument.substr(0, kScheme.size()), kScheme);
}

std::optional<std::string> PathOfFileUrl(std::string_view url, PathSyntax syntax) {
  if (!IsFileUrl(url)) return std::nullopt;
  url.remove_prefix(std::string_view("file://").size());
  // The authority: empty or "localhost" is this computer; a folder on another one is not
  // something this program can enter.
  size_t slash = url.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view authority = url.substr(0, slash);
  if (!authority.empty() && !EqualsIgnoringAsciiCase(authority, "localhost")) return std::nullopt;
  std::string_view encoded = url.substr(slash);
  // A query or fragment is no part of a folder's name.
  if (encoded.find_first_of("?#") != std::string_view::npos) return std::nullopt;
  std::string path;
  for (size_t i = 0; i < encoded.size(); ++i) {
    char c = encoded[i];
    if (c == '%') {
      // A '%' needs two hex digits after it, inside the text: "%2" at the end or "%G0" is refused,
      // not kept literally.
      if (i + 2 >= encoded.size() || !IsHexDigit(encoded[i + 1]) || !IsHexDigit(encoded[i + 2])) return std::nullopt;
      // Two digits make one byte: "%20" is 2*16+0 = 32, a space. A multibyte UTF-8 character
      // arrives as several escapes, one byte each.
      c = static_cast<char>(HexValue(encoded[i + 1]) * 16 + HexValue(encoded[i + 2]));
      i += 2;
    }
    // A NUL, as from "%00", is refused because a path cannot hold one.
    if (c == '\0') return std::nullopt;
    path += c;
  }
  // A Posix path may hold any bytes, so the decoded path, with its leading slash, is returned
  // unchanged.
  if (syntax == PathSyntax::Posix) return path;
  return WindowsPathOfUrlPath(path);
}

std::string FolderRefusalText(Program program, const CommandLine& line, int argc, char** argv) {
  const std::optional<std::string> given = FolderArgumentText(argc, argv, line.folderIndex);
  // When FolderArgumentText gives nothing, the raw argv entry is shown instead.
  std::string name = given.has_value() ? *given : std::string(argv[line.folderIndex]);
  // An empty argument is shown as one, not as nothing at all.
  if (name.empty()) name = "''";
  std::string text = ProgramName(program);
  text.append(": ").append(name).append(": not a folder that can be entered\n");
  return text;
}

bool EnterCardFolder(const CommandLine& line, int argc, char** argv) {
  // Only a FOLDER argument is entered here; the chosen folder is entered later, by the window
  // program's ChooseCurrentFolder.
  if (line.folder != CardFolder::Argument) return true;
  // The argument as the system gave it (on Windows from the wide command line), so that a
  // URL is read whole whatever its characters.
  const std::optional<std::string> text = FolderArgumentText(argc, argv, line.folderIndex);
  if (!text.has_value()) return false;
  // A plain path goes to EnterFolderArgument by its index, not as this text.
  if (!IsFileUrl(*text)) return EnterFolderArgument(argc, argv, line.folderIndex);
  // A URL that names no folder here is refused as it is, never tried as a relative path.
  const std::optional<std::string> path = PathOfFileUrl(*text, kSystemPathSyntax);
  return path.has_value() && EnterFolderPath(*path);
}

CommandLine ParseCommandLine(Program program, int argc, char** argv) {
  CommandLine line;
  // Each failure returns at once a copy of line with the action and the reason set, and the
  // arguments after it are not read.
  auto fail = [&line](std::string error) {
    line.action = CommandAction::UsageError;
    line.error = std::move(error);
    return line;
  };
  bool chooseFolder = false;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    // A null argv entry reads as an empty argument, which counts as a FOLDER.
    const std::string_view argument = argv[i] != nullptr ? argv[i] : "";
    // A lone "-" is not an option but a FOLDER. After "--" every argument is a FOLDER, a second
    // "--" included.
    const bool isOption = !optionsEnded && argument.size() > 1 && argument.front() == '-';
    // This is checked before the option test because "/?" does not begin with '-'; after "--" it
    // is a FOLDER.
    if (!optionsEnded && IsSystemHelpRequest(argument)) {
      line.action = CommandAction::Help;
      return line;
    }
    if (!isOption) {
      if (line.folder == CardFolder::Argument) return fail("only one FOLDER may be given");
      line.folder = CardFolder::Argument;
      line.folderIndex = i;
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "--help" || argument == "-h") {
      line.action = CommandAction::Help;
      return line;
    } else if (argument == "--version" || argument == "-V") {
      line.action = CommandAction::Version;
      return line;
    } else if (argument == "--host" || argument.starts_with("--host=")) {
      if (line.host.has_value()) return fail("--host given twice");
      // The separate form takes the next argument whatever it is, even "--" or one beginning with
      // '-', and fails only when none is left.
      if (argument == "--host") {
        if (i + 1 >= argc) return fail("--host needs a value: HOST or HOST:PORT");
        line.host = std::string(argv[++i]);
      } else {
        // Takes everything after the 7 characters of "--host=", which may be empty; main's
        // ConfigureUpdateHost checks the value later.
        line.host = std::string(argument.substr(7));
      }
    } else if (argument == "--firmware" && program == Program::Runner) {
      if (line.update == UpdateKind::Firmware) return fail("--firmware given twice");
      line.update = UpdateKind::Firmware;
    } else if (argument == "--verbose" && program == Program::Runner) {
      if (line.diagnostics == Diagnostics::Verbose) return fail("--verbose given twice");
      line.diagnostics = Diagnostics::Verbose;
    } else if (argument == "--choose-folder" && program == Program::Window) {
      if (chooseFolder) return fail("--choose-folder given twice");
      chooseFolder = true;
    } else if (argument == "--firmware") {
      // The window program refuses --firmware with a pointer to the runner instead of the bare
      // unknown-option line.
      return fail("unknown option '--firmware' (the firmware update is tarvello-cli --firmware)");
    } else {
      return fail("unknown option '" + std::string(argument) + "'");
    }
  }
  // --choose-folder counts only without FOLDER: a FOLDER argument wins and the flag is dropped.
  if (chooseFolder && line.folder == CardFolder::CurrentDirectory) line.folder = CardFolder::Chosen;
  return line;
}
