// The causes of failures, for a user who asks for them (tarvello-cli --verbose). The log
// and the boxes are the system's own texts and say only which step failed; the layer below
// knows why: the URL and the server's status, the system's error, the file on the card and
// what failed there. Each place that fails tells its cause here, in one line of UTF-8; the
// line goes nowhere unless a program has installed a sink.
#pragma once

#include <string>
#include <string_view>

using DiagnosticSink = void (*)(std::string_view line);

// Installs the sink that receives every cause from now on (null: none, the default). Set
// it before any thread that may fail starts; a sink is called from any thread, one call
// at a time.
void SetDiagnosticSink(DiagnosticSink sink);

// True while a sink is installed, so that a caller builds a cause's text only when it goes
// somewhere.
[[nodiscard]] bool DiagnosticsWanted();

// Hands one cause to the sink, if there is one.
void ReportDiagnostic(std::string_view line);

// Tells why the card file `path` failed at `step` ("writing it", "putting it in place"):
// one line naming the file, the step and `reason`.
void ReportCardFailure(std::string_view path, std::string_view step, std::string_view reason);

// Tells what is wrong with what the card file `path` holds ("its first line is longer than
// 20 characters"): one line naming the file and `problem`.
void ReportCardFileProblem(std::string_view path, std::string_view problem);

// Tells why the manifest `manifest` is not taken: one line naming it, the line of it where
// the problem was found (`line` from 1; 0 where no line tells it, such as the end of the
// text) and `problem`.
void ReportManifestProblem(std::string_view manifest, long long line, std::string_view problem);

// Causes that every system tells in the same words: an entry of the card that is not what
// the path needs where it stands.
inline constexpr std::string_view kFolderInTheWay = "a folder of that name is in the way";
inline constexpr std::string_view kNoRegularFile = "it is not a regular file";
// A plain file stands where the path needs the folder `name`.
[[nodiscard]] std::string FileInTheWay(std::string_view name);

// Tells why the download of `url` failed: `reason` is the server's status or what failed
// on the way to it.
void ReportDownloadFailure(std::string_view url, std::string_view reason);

// The system's own words for an error number of the C library (errno), in English.
std::string SystemErrorText(int errorNumber);
