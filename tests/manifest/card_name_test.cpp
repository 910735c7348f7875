// Which names the card holds as written, and when two paths name one file on it.
#include "manifest/card_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One name and whether IsHeldUnderItsOwnName must accept it; `name` only labels the case in the
// trace.
struct NameCase {
  const char* name;
  std::u16string text;
  bool held;
};

TEST(CardName, NamesThatAFatCardAndWindowsHoldAsWritten) {
  const NameCase cases[] = {
      {"plain", u"north.dat", true},
      {"empty", u"", true},
      {"leading dots and spaces", u" .x", true},
      {"inner dots and spaces", u"a. .b", true},
      {"characters FAT's long names allow", u"a+b,c;d=e[f]g h'#%&$!@^~`{}", true},
      {"DEL and the C1 controls", u"a\u007f\u0080\u009fb", true},
      {"Latin-1 letters and signs", u"caf\u00e9 \u00bd\u00ff", true},
      {"dot", u".", false},
      {"dot dot", u"..", false},
      {"trailing dot", u"a.", false},
      {"trailing space", u"a ", false},
      {"trailing dot after a space", u"a .", false},
      {"trailing tab is a control", u"a\t", false},
      {"NUL", std::u16string(u"a\0b", 3), false},
      {"U+001F", u"a\u001fb", false},
      {"'<'", u"a<b", false},
      {"'>'", u"a>b", false},
      {"':'", u"a:b", false},
      {"'\"'", u"a\"b", false},
      {"'/'", u"a/b", false},
      {"'\\'", u"a\\b", false},
      {"'|'", u"a|b", false},
      {"'?'", u"a?b", false},
      {"'*'", u"*", false},
      {"CON", u"CON", false},
      {"prn in lower case", u"prn", false},
      {"Aux in mixed case", u"Aux", false},
      {"NUL with an extension", u"nul.bin", false},
      {"CON with two extensions", u"con.tar.gz", false},
      {"a device, spaces, then the extension", u"NUL  .txt", false},
      {"COM1", u"COM1", false},
      {"com9 with an extension", u"com9.log", false},
      {"LPT1 with an extension", u"LPT1.dat", false},
      {"LPT with a superscript one", u"LPT\u00b9", false},
      {"COM with a superscript two", u"com\u00b2.txt", false},
      {"COM with a superscript three", u"COM\u00b3", false},
      {"COM0 is no device", u"COM0", true},
      {"COM10 is no device", u"COM10", true},
      {"LPT without a digit", u"LPT", true},
      {"a device name inside a longer name", u"CONSOLE", true},
      {"a device name as the extension", u"data.nul", true},
      {"a device name after a leading space", u" CON", true},
      {"a device name then text before the dot", u"NULL.txt", true},
      {"the longest name", std::u16string(255, u'a'), true},
      {"one unit longer", std::u16string(256, u'a'), false},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsHeldUnderItsOwnName(c.text), c.held);
  }
}

// Two paths as lists of parts, folders first and the file's name last, and whether their keys must
// match.
struct PathCase {
  const char* name;
  std::vector<CString> first;
  std::vector<CString> second;
  bool oneFile;
};

// By these rows keys match when the paths differ only in letter case, ASCII or Latin-1, or in
// empty folders anywhere, while an empty last part still counts as a name of its own. U+00D7 and
// U+00F7 are two signs, not a case pair, U+00DF and U+00FF have no capital here, and U+00F0 and
// U+00D0 are one letter's two cases.
TEST(CardName, PathsNameOneFileWhenTheCardComparesThemAlike) {
  const PathCase cases[] = {
      {"the same spelling", {u"a", u"b.bin"}, {u"a", u"b.bin"}, true},
      {"ASCII letters of another case", {u"Map.dat"}, {u"map.DAT"}, true},
      {"a folder of another case", {u"Data", u"x"}, {u"data", u"x"}, true},
      {"Latin-1 letters of another case", {u"\u00e0\u00fe.bin"}, {u"\u00c0\u00de.bin"}, true},
      {"an empty folder before", {u"", u"x"}, {u"x"}, true},
      {"empty folders between", {u"a", u"", u"", u"x"}, {u"a", u"x"}, true},
      {"another name", {u"a.bin"}, {u"b.bin"}, false},
      {"the name in another folder", {u"a", u"x"}, {u"b", u"x"}, false},
      {"a folder and a name swapped", {u"a", u"b"}, {u"b", u"a"}, false},
      {"a folder is not a file of its name", {u"a", u"b"}, {u"a"}, false},
      {"an empty name is not the folder's name", {u"a", u""}, {u"a"}, false},
      {"the multiplication and division signs", {u"\u00d7"}, {u"\u00f7"}, false},
      {"sharp s and y with diaeresis", {u"\u00df"}, {u"\u00ff"}, false},
      {"eth in both cases", {u"\u00f0"}, {u"\u00d0"}, true},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the equality of the two keys is checked, so the key's form is free as long as one file
    // gives one key.
    EXPECT_EQ(CardPathKey(c.first) == CardPathKey(c.second), c.oneFile);
  }
}

}  // namespace
