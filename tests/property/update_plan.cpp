// One generated data update (see update_plan.h).
#include "tests/property/update_plan.h"

#include <algorithm>
#include <set>

#include "tests/property/property_run.h"
#include "tests/property/seeded_random.h"

namespace property {
namespace {

// A manifest's text is one byte per character (ISO 8859-1); the card's names are UTF-8.
std::string Latin1ToUtf8(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// A body longer than the runner's memory bound (property_run.h), so that a runner that
// holds a body in memory instead of streaming it to the card breaks the bound. A random
// block repeated: its length is prime, so no buffer size of a runner lines up with it, and
// a lost or doubled stretch still shows.
std::string LongBody(SeededRandom& r) {
  const std::string block = r.Bytes(65521);
  const std::size_t size = r.Between(kRunnerPeakMemoryKiB * 5 / 4, kRunnerPeakMemoryKiB * 2) * 1024;
  std::string body;
  body.reserve(size);
  while (body.size() + block.size() <= size) body += block;
  body.append(block, 0, size - body.size());
  return body;
}

std::string Size(SeededRandom& r) {
  const std::size_t kind = r.Below(100);
  std::size_t size = 0;
  if (kind < 5) size = 0;
  else if (kind < 30) size = r.Between(1, 64);
  else if (kind < 65) size = r.Between(100, 4000);
  else if (kind < 90) size = r.Between(10 * 1024, 70 * 1024);
  else if (kind < 99) size = r.Between(150 * 1024, 400 * 1024);
  else return LongBody(r);
  return r.Bytes(size);
}

// A file name for entry `i`, and how surely the parser takes it.
std::string FileName(SeededRandom& r, std::size_t i, Verdict* verdict) {
  const std::string n = std::to_string(i);
  const std::size_t kind = r.Below(100);
  if (kind < 55 || (kind >= 94 && kind < 97)) {
    static const char* const kPlain[] = {"f", "Map", "speed_", "north-", "v"};
    static const char* const kExtensions[] = {".dat", ".bin", ".txt", ""};
    return r.Pick(kPlain) + n + r.Pick(kExtensions);
  }
  if (kind < 80) {
    // Odd, but a FAT card and Windows hold each under its own name.
    static const char* const kOdd[] = {"read me ", "caf\xe9", "100%", "x#", "[", "a+b=", ".hidden", "\xfc\xdf", "semi;",
                                       "q'uote", "~tilde"};
    return r.Pick(kOdd) + n + ".dat";
  }
  if (kind < 86) return std::string(200 - n.size(), 'L') + n;
  if (kind < 92) {
    // Names a FAT card or Windows cannot hold under their own name: refused or stored.
    *verdict = std::max(*verdict, Verdict::Either);
    static const char* const kDoubtful[] = {"dot.", "space ", "CON", "nul.bin", "q?", "<a>", "p|", "ctl\x01", "star*",
                                            "quote\"", "colon-free COM1"};
    std::string name = r.Pick(kDoubtful);
    if (name == "CON" || name == "nul.bin") return name;
    return name.ends_with('.') || name.ends_with(' ') ? n + name : name + n;
  }
  if (kind < 94) {
    *verdict = std::max(*verdict, Verdict::Either);
    return std::string(250 - n.size(), 'M') + n;
  }
  // Names that would leave the card folder, or name a folder by a separator.
  *verdict = Verdict::Bad;
  static const char* const kUnsafe[] = {"..", ".", "a\\b", "x/y"};
  return r.Pick(kUnsafe);
}

// Puts a firmware update's identity file on the card (or something in its place) and
// returns the device name whose section the manifest holds: the name a sound runner reads,
// or for a file it must refuse, the name a careless reading would make of it.
std::string PutIdentity(UpdatePlan& plan) {
  SeededRandom r(plan.seed, "identity");
  static const char* const kEnds[] = {"\n", "\r\n", ""};
  const std::string end = r.Pick(kEnds);
  const std::size_t kind = r.Below(100);
  std::string name, file, what;
  bool present = true;
  if (kind < 70) {
    // Names a sound runner takes verbatim: spaces at either end, '%', a byte-order mark, a
    // lone CR and control bytes are all part of the name, and 20 characters are not too many.
    static const char* const kNames[] = {"DEV01", "R7305K", "X", "EDOG-4406", "ABCDEFGHIJ0123456789", " padded ",
                                         "100%s%d", "caf\xe9", "\xef\xbb\xbf" "BOM", "a<b", "tab\there", "lone\rCR",
                                         "ctl\x01", "del\x7f", "\xff\xfe"};
    name = r.Pick(kNames);
    file = name + end;
    if (!end.empty() && r.Percent(30)) file += "second line" + end + "DEV99" + end;
    what = "device name";
  } else if (kind < 75) {
    // A NUL inside the name: the text reader may keep it or end the line there.
    name = std::string("NU\0L", 4);
    file = name + end;
    plan.identity = Verdict::Either;
    what = "device name with a NUL";
  } else {
    plan.identity = Verdict::Bad;
    name = "DEV01";
    switch (r.Below(7)) {
      case 0:
        present = false;
        what = "no identity file";
        break;
      case 1:
        file = "";
        what = "empty identity file";
        break;
      case 2:
        file = r.Percent(50) ? "\r\n" : "\nDEV01\n";
        what = "identity file whose first line is empty";
        break;
      case 3:
        name = "ABCDEFGHIJ0123456789K";
        file = name + end;
        what = "device name of 21 characters";
        break;
      case 4:
        // A trimming runner would make a 20-character name of it.
        name = "ABCDEFGHIJ0123456789";
        file = name + " " + end;
        what = "device name of 20 characters and a space";
        break;
      case 5:
        name = std::string(300 * 1024, 'N');
        file = name + end;
        what = "identity line of 300 KiB";
        break;
      default:
        // A folder of that name: there is no file to read.
        present = false;
        plan.card[std::string(kIdentityFile) + "/" + kIdentityFile] = "DEV01\n";
        what = "a folder in the identity file's place";
        break;
    }
  }
  if (present) plan.card[kIdentityFile] = file;
  std::string shown;
  for (unsigned char c : name.substr(0, 40)) {
    static const char kHex[] = "0123456789abcdef";
    if (c < 0x20 || c >= 0x7F) shown += std::string("\\x") + kHex[c >> 4] + kHex[c & 0xF];
    else shown.push_back(static_cast<char>(c));
  }
  plan.summary += "firmware update; " + what + " \"" + shown + "\"" +
                  (plan.identity == Verdict::Good ? "" : std::string(" [") + VerdictName(plan.identity) + "]") + "\n";
  return name;
}

}  // namespace

UpdatePlan MakeUpdatePlan(std::uint64_t seed) {
  SeededRandom r(seed, "update");
  UpdatePlan plan;
  plan.seed = seed;
  // Every fourth seed is a firmware update: a fixed share of any range of seeds.
  std::string device;
  if (seed % 4 == 0) {
    plan.update = Update::Firmware;
    plan.manifestPath = kFirmwareManifestPath;
    plan.filesPath = kFirmwareFilesPath;
    device = PutIdentity(plan);
  }
  // The firmware update's own choices come from a source of their own, so that the rest
  // of a plan is drawn as for a data update.
  SeededRandom firmware(seed, "firmware");
  const bool noSection = plan.update == Update::Firmware && firmware.Percent(8);
  const std::string beginTag = plan.update == Update::Data ? "<TW>" : "<" + (noSection ? "OTHER-DEVICE" : device) + ">";
  const std::string endTag = plan.update == Update::Data ? "</TW>" : "</" + (noSection ? "OTHER-DEVICE" : device) + ">";
  const std::size_t count = r.Percent(10) ? r.Between(7, 14) : r.Between(1, 6);
  std::vector<std::string> entries;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0 && r.Percent(8)) {
      const std::size_t again = r.Below(i);
      entries.push_back(entries[again]);
      plan.order.push_back(plan.order[again]);
      plan.summary += "entry " + std::to_string(i) + " again as entry " + std::to_string(again) + "\n";
      continue;
    }
    std::vector<std::string> parts;
    const std::size_t folders = r.Percent(40) ? r.Between(1, r.Percent(20) ? 3 : 2) : 0;
    for (std::size_t f = 0; f < folders; ++f) {
      static const char* const kFolders[] = {"d", "data", "maps north", "caf\xe9", "deep"};
      parts.push_back(r.Pick(kFolders));
    }
    if (r.Percent(2)) {
      parts.insert(parts.begin(), "..");
      plan.parse = Verdict::Bad;
    }
    parts.push_back(FileName(r, i, &plan.parse));
    if (i > 0 && r.Percent(3)) {
      // The same file spelled in another case: one file on a FAT card, two on this one.
      for (char& c : parts.back())
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      plan.parse = std::max(plan.parse, Verdict::Either);
    }
    std::string entry, path;
    for (const std::string& part : parts) {
      entry += (entry.empty() ? "" : ":") + part;
      path += (path.empty() ? "" : "/") + Latin1ToUtf8(part);
    }
    entries.push_back(entry);
    plan.order.push_back(path);
    bool unsafe = false;
    for (const std::string& part : parts)
      unsafe = unsafe || part == "." || part == ".." || part.find_first_of("\\/") != std::string::npos;
    if (unsafe) {
      // Never on the card and never served: a runner that takes the entry leaves a file
      // no entry may make.
      plan.summary += "entry " + std::to_string(i) + ": \"" + entry + "\", unsafe\n";
      continue;
    }
    if (!plan.meant.count(path)) {
      plan.meant[path] = Size(r);
      if (r.Percent(70)) {
        std::string old = r.Percent(30) ? plan.meant[path] + "old" : Size(r);
        if (old == plan.meant[path]) old += "x";
        plan.card[path] = old;
      }
    }
    plan.summary += "entry " + std::to_string(i) + ": \"" + entry + "\", " + std::to_string(plan.meant[path].size()) +
                    " bytes" + (plan.card.count(path) ? ", old version on the card" : "") + "\n";
  }
  plan.card["keep.txt"] = "not listed";
  if (r.Percent(30)) plan.card["data/keep.bin"] = r.Bytes(r.Between(0, 300));
  if (!plan.meant.empty() && r.Percent(20)) plan.card[plan.meant.begin()->first + ".bak"] = "a sibling";

  // The manifest's text.
  const char* eol = r.Percent(50) ? "\n" : "\r\n";
  std::string& m = plan.manifest;
  const std::size_t junk = r.Below(4);
  for (std::size_t i = 0; i < junk; ++i) {
    static const char* const kJunk[] = {"; generated", "<DEV01>", "   ", "\t", "x</TW>", "<Total>3</Total>", "<TW"};
    const std::string line = r.Percent(5) ? std::string(50000, 'j') : r.Pick(kJunk);
    // A line that holds the section's tag (or the device's, where the section is missing)
    // starts the section: no junk then.
    const bool tag = line.find(beginTag) != std::string::npos ||
                     (!device.empty() && line.find("<" + device + ">") != std::string::npos);
    if (!tag) m += line + eol;
  }
  if (plan.update == Update::Firmware && firmware.Percent(30)) {
    // Another device's section first, whose file the runner must not fetch.
    m += std::string("<OTHER-DEVICE>") + eol + "<Total>1</Total>" + eol + "<File>decoy.bin</File>" + eol +
         "</OTHER-DEVICE>" + eol;
    plan.summary += "another device's section first\n";
  }
  if (noSection) plan.summary += "no section for the device\n";
  const std::size_t flaw = r.Percent(5) ? r.Between(1, 5) : 0;
  if (flaw == 1) m += eol;  // an empty line before the section ends the search
  static const char* const kStarts[] = {"%", "x % y", "%%"};
  std::string start = r.Pick(kStarts);
  for (std::size_t at = start.find('%'); at != std::string::npos; at = start.find('%', at + beginTag.size()))
    start.replace(at, 1, beginTag);
  m += start + eol;
  std::string total = std::to_string(count);
  if (flaw == 2) total = std::to_string(count + 1);
  if (flaw == 3) total = "0";
  static const char* const kTotals[] = {"<Total>%</Total>", " <Total> %</Total>", "<Total>+%</Total>", "<Total>% files</Total>"};
  std::string totalLine = r.Pick(kTotals);
  totalLine.replace(totalLine.find('%'), 1, total);
  m += totalLine + eol;
  for (const std::string& entry : entries) {
    m += std::string(r.Percent(10) ? "  " : "") + "<File>" + entry + "</File>" + (r.Percent(10) ? " # note" : "");
    m += r.Percent(10) ? (eol[0] == '\n' ? "\r\n" : "\n") : eol;
  }
  if (flaw == 4) m += "<File>extra.dat</File>" + std::string(eol);
  // Not the end tag: in another case for the region, with a space before '>' for a device
  // (whose name may have no letters).
  if (flaw == 5) m += (plan.update == Update::Data ? "</tw>" : endTag.substr(0, endTag.size() - 1) + " >") + eol;
  m += r.Percent(20) ? endTag + " trailing" : endTag;
  if (r.Percent(80)) m += eol;
  if (r.Percent(20)) m += beginTag + eol + "<Total>1</Total>" + eol + "<File>never.dat</File>" + eol;
  if (noSection) plan.parse = Verdict::Bad;
  if (flaw != 0) {
    plan.parse = Verdict::Bad;
    plan.summary += "manifest flaw " + std::to_string(flaw) + "\n";
  }
  return plan;
}

Reply ServedReply(const UpdatePlan& plan, const std::string& path, int port) {
  int depth = 0;
  const std::string base(PathBehindRedirects(path, &depth));
  // A firmware update's manifest and files get the replies that the same seed gives a data
  // update's, so that every seed meets the same share of hostile replies whichever it is.
  const std::string redirects = path.substr(0, path.size() - base.size());
  if (base == plan.manifestPath) return MakeReply(plan.seed, path, plan.manifest, port, redirects + kManifestPath);
  if (base.starts_with(plan.filesPath)) {
    const std::string file = base.substr(plan.filesPath.size());
    auto it = plan.meant.find(file);
    if (it != plan.meant.end()) return MakeReply(plan.seed, path, it->second, port, redirects + kFilesPath + file);
  }
  Reply missing;
  missing.pieces.push_back({std::chrono::milliseconds(0), "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"});
  missing.verdict = Verdict::Bad;
  missing.summary = "no such file";
  return missing;
}

int ExpectedStatus(const UpdatePlan& plan, int port, std::string* account, std::chrono::milliseconds* bound) {
  // The start and end of a run, and the manifest's parse, take well under this.
  *bound = std::chrono::seconds(20);
  auto chain = [&](const std::string& path) {
    Verdict worst = Verdict::Good;
    std::string next = path;
    for (int hop = 0; !next.empty() && hop <= kDeepestRedirect + 1; ++hop) {
      const Reply reply = ServedReply(plan, next, port);
      *account += "  " + next + ": " + reply.summary + "\n";
      worst = std::max(worst, reply.verdict);
      // A request ends by its last piece, or by the bound it breaks; files in flight at
      // once only make the sum of these longer than the run.
      *bound += reply.mustLeaveBy ? *reply.mustLeaveBy + std::chrono::seconds(2)
                                  : reply.pieces.back().at + std::chrono::seconds(5);
      next = reply.next;
    }
    return worst;
  };
  // A card whose identity file names no device the runner may take ends the run before
  // anything is fetched.
  if (plan.identity == Verdict::Bad) {
    *account += "  nothing: the card names no device\n";
    return 1;
  }
  Verdict worst = std::max({plan.identity, plan.parse, chain(plan.manifestPath)});
  if (plan.parse != Verdict::Bad) {
    std::set<std::string> seen;
    for (const std::string& path : plan.order)
      if (seen.insert(path).second) worst = std::max(worst, chain(plan.filesPath + path));
  }
  return worst == Verdict::Good ? 0 : worst == Verdict::Bad ? 1 : -1;
}

}  // namespace property
