// The manifest parsers: they read the file table of one update from the manifest the
// server sends. A manifest is ISO 8859-1 text holding sections; the section of this run
// looks like
//
//   <TW>
//   <Total>3</Total>
//   <File>readme.txt</File>
//   <File>data:speed.dat</File>
//   <File>data:maps:north.dat</File>
//   </TW>
//
// Lines before the section's start tag are skipped. Each entry names one file; ':' separates
// the folders above it, outermost first.
//
// Reading. Both parsers read dialog->configFile line by line from where it stands; they never
// open, close or rewind it, and after a success the reader stands right after the end tag's
// line. An empty line and the end of the file are the same thing to the parser; a read error,
// and a reader that is not open, read as the end of the file.
//
// Tags match exactly, case included, anywhere in their line (an empty tag matches any line).
//
// The count line. The count is the decimal number at the start of the text right after
// "<Total>", read as strtol does in base 10: leading white space skipped, an optional sign,
// ASCII digits up to the first other character; no digits reads as 0, and a number outside
// the 32-bit signed range reads as INT_MIN or INT_MAX. The line also needs a "</Total>" that
// is not at its start. Where the two tags stand relative to each other is not checked: in
// "x</Total><Total>7" the count is still read after "<Total>", so that line gives 7.
//
// Entries. The entry is the text between the first "<File>" and the first "</File>" of its
// line. An entry is refused (code 8, logged as ">>ConfigFileParse file refused: <entry>")
// when it has more than 9 ':', when any of its ':'-separated parts is "." or "..", or
// contains '\' or '/', or when it holds a NUL character: each of these could make the path
// built from the entry leave the download folder or name a different file. A refused entry
// writes nothing to its row; every part is checked before any is stored.
//
// Results. 0 on success. On failure the line of that failure is logged and the code returned:
//   1  no start tag before an empty line or the end of the file  "ConfigFileParse area error!"
//   2  the count line is missing                    ">>ConfigFileParse total error 01!"
//   3  "<Total>" missing, or "</Total>" missing or at position 0
//                                                   ">>ConfigFileParse total error s: S, e: E!"
//   4  the count is below 1 or above 49             ">>ConfigFileParse total error count: N"
//   5  the line after the entries lacks the end tag ">>ConfigFileParse end error!"
//   6  an entry line lacks "<File>", or "</File>" is missing or at position 0
//                                                   ">>ConfigFileParse file error s: B, e: A!"
//   7  the entry text is empty                      ">>ConfigFileParse file null!"
//   8  the entry is refused (see above)             ">>ConfigFileParse file refused: <entry>"
// (S, E, B, A are the 0-based positions of the tags, -1 when absent; every line ends "\r\n".)
//
// What is written. After codes 1 to 4 fileCount and the table are as they were. Otherwise
// fileCount holds the new count, and rows 0 up to the failing one hold their entries: name
// (the last part), separatorCount (the number of ':') and, when that is above 0, parts[0] to
// parts[separatorCount]; an entry without ':' leaves parts as they were. The failing row and
// every row after it, up to row 49, are not touched. The caller resets separatorCount of every
// row before the call.
//
// Logging. Manifest text reaches the log converted to the log's 8-bit text (UTF-8) and always
// as an argument, never as a format, so any '%' in it shows as it is.
#pragma once

class CTarvelloDlg;

// The result codes listed above.
enum ConfigParseCode : int {
  kConfigParseOk = 0,
  kConfigAreaError = 1,
  kConfigTotalMissing = 2,
  kConfigTotalTagsError = 3,
  kConfigTotalCountError = 4,
  kConfigEndError = 5,
  kConfigFileTagsError = 6,
  kConfigFileEmpty = 7,
  kConfigFileRefused = 8,
};

// The data manifest: the section between dialog->regionBegin and dialog->regionEnd. Logs
// ">>ConfigFileParse total: N" and "<fileCount>: N!" once the count is read, then for each
// entry its parts (">>ConfigFileParse file folder: <part>", when it has ':') and a summary
// (">>ConfigFileParse file folder: <separatorCount>, name: <name>"), and at the end
// ">>ConfigFileParse success!".
[[nodiscard]] int ConfigFileParse(CTarvelloDlg* dialog);

// The firmware manifest: the section between dialog->deviceBegin and dialog->deviceEnd.
// Fills the table in the same way, but of the progress lines logs only
// ">>ConfigFileParse total: N" and ">>ConfigFileParse success!"; failures are logged as above.
[[nodiscard]] int FirmwareConfigFileParse(CTarvelloDlg* dialog);
