// The hostile server's replies (see reply_plan.h).
#include "tests/property/reply_plan.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "tests/property/seeded_random.h"

namespace property {
namespace {

using std::chrono::milliseconds;

// Bytes after a body are sent on connections that stay open too, where a runner must not
// read them as the reply to its next request (HostileServerTest.BytesAfterALongBodyAreNotTheNextFile).
// Not in the runs that the Windows runner shares (TARVELLO_PROPERTY_WINDOWS_CLI set): WinHTTP
// still reads a reply sent ahead on a pooled connection as the next answer.
bool SharedWithTheWindowsRunner() { return std::getenv("TARVELLO_PROPERTY_WINDOWS_CLI") != nullptr; }
bool BytesAfterTheBodyOnKeptConnections() { return !SharedWithTheWindowsRunner(); }

// How long after its request a runner that keeps its bounds has left a reply that breaks
// one: each bound is 30 s, and the rest is room for a loaded machine.
constexpr milliseconds kLeaveBy{38000};

std::string Hex(std::uint64_t value, bool upper) {
  char text[32];
  std::snprintf(text, sizeof text, upper ? "%llX" : "%llx", static_cast<unsigned long long>(value));
  return text;
}

// `path` as it stands in a URL: every byte but the unreserved ones and '/' escaped, so that
// a '#' or '?' of a file's name stays part of the path.
std::string Escaped(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      out.push_back(static_cast<char>(c));
    } else {
      out += std::string("%") + kHex[c >> 4] + kHex[c & 0xF];
    }
  }
  return out;
}

std::uint32_t Crc32(std::string_view data) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : data) crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

void PutLittle32(std::string* out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// `name` with its letters' case drawn at random, or as usually spelled.
std::string Spelled(SeededRandom& r, std::string name) {
  switch (r.Below(4)) {
    case 0:
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      break;
    case 1:
      for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      break;
    case 2:
      for (char& c : name)
        if (r.Percent(50)) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      break;
    default:
      break;
  }
  return name;
}

// Each run leans towards one family of hostile choices (or none), drawn from its seed
// alone, so that every family comes often within a small budget of seeds while each reply
// still draws its choices independently.
enum Theme : unsigned { kNoTheme, kCodings, kLengths, kChunks, kPace, kRedirects, kHeads, kCuts, kThemes };

// The reply as it goes on the wire, before its pace is chosen.
struct Wire {
  std::string head;   // interim heads, then the final head with its blank line
  std::string body;   // the body as framed
  std::string extra;  // bytes after the body
  bool framed = true; // the body's end is told by a length or by chunks, not by the close
};

struct Builder {
  SeededRandom& r;
  Reply& reply;
  bool hostile = false;
  unsigned theme = kNoTheme;
  void Mark(Verdict verdict, const std::string& what) {
    reply.verdict = std::max(reply.verdict, verdict);
    if (!reply.summary.empty()) reply.summary += "; ";
    reply.summary += what;
    if (verdict != Verdict::Good) reply.summary += std::string(" [") + VerdictName(verdict) + "]";
  }
};

// The chunked form of `body`; a hostile choice may break it.
std::string Chunked(Builder& b, const std::string& body, bool* cut) {
  SeededRandom& r = b.r;
  std::string out;
  const bool upper = r.Percent(50);
  std::vector<std::size_t> sizes;
  for (std::size_t left = body.size(); left > 0;) {
    std::size_t size = r.Percent(30) ? left : std::min(left, r.Between(1, std::max<std::size_t>(1, left)));
    sizes.push_back(size);
    left -= size;
  }
  // The Windows runner takes a chunked body only where the system confirms that its framing
  // ended, which Wine never does: there refusing a whole one is sound too.
  b.Mark(SharedWithTheWindowsRunner() ? Verdict::Either : Verdict::Good, "chunked in " + std::to_string(sizes.size()));
  const unsigned hostile = b.hostile && r.Percent(b.theme == kChunks ? 80 : 35) ? static_cast<unsigned>(r.Below(5)) : 99u;
  if (hostile == 0) {
    out += "1000000000000000D\r\n";  // 2^64 + 13: beyond every size a 64-bit reader holds
    b.Mark(Verdict::Bad, "chunk size 2^64+13");
  } else if (hostile == 1) {
    out += "zz\r\n";
    b.Mark(Verdict::Bad, "chunk size not hex");
  }
  std::size_t offset = 0;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    std::string size = Hex(sizes[i], upper);
    if (i == 0 && hostile == 2) {
      size = std::string(20 - std::min<std::size_t>(20, size.size()), '0') + size;
      b.Mark(Verdict::Either, "chunk size of 20 hex digits");
    } else if (r.Percent(15)) {
      size = std::string(r.Between(1, 3), '0') + size;
    }
    out += size;
    if (r.Percent(15)) {
      out += r.Percent(50) ? ";ext=1" : ";name=\"v a l\"";
      b.Mark(Verdict::Good, "chunk extension");
    }
    out += "\r\n" + body.substr(offset, sizes[i]) + "\r\n";
    offset += sizes[i];
  }
  if (hostile == 3) {
    *cut = true;
    b.Mark(Verdict::Bad, "cut before the last chunk");
    return out;
  }
  if (hostile == 4 && !out.empty()) {
    *cut = true;
    out.resize(out.size() - 2);  // the last chunk's own line end missing too
    b.Mark(Verdict::Bad, "cut inside the chunks");
    return out;
  }
  out += "0\r\n";
  if (r.Percent(20)) {
    out += Spelled(r, "X-Checksum") + ": 1234\r\n";
    b.Mark(Verdict::Good, "trailer");
  }
  out += "\r\n";
  return out;
}

}  // namespace

const char* VerdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::Good:
      return "must be taken";
    case Verdict::Either:
      return "either";
    case Verdict::Bad:
      return "must be refused";
  }
  return "?";
}

std::string_view PathBehindRedirects(std::string_view path, int* depth) {
  *depth = 0;
  if (path.size() > 3 && path[0] == '/' && path[1] == 'r' && path[2] >= '1' && path[2] <= '9' && path[3] == '/') {
    *depth = path[2] - '0';
    path.remove_prefix(3);
  }
  return path;
}

std::string Gzip(std::string_view data) {
  std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
  std::size_t offset = 0;
  do {
    const std::size_t size = std::min<std::size_t>(65535, data.size() - offset);
    const bool last = offset + size == data.size();
    out.push_back(last ? 1 : 0);  // a stored block
    out.push_back(static_cast<char>(size & 0xFF));
    out.push_back(static_cast<char>(size >> 8));
    out.push_back(static_cast<char>(~size & 0xFF));
    out.push_back(static_cast<char>((~size >> 8) & 0xFF));
    out.append(data.substr(offset, size));
    offset += size;
  } while (offset < data.size());
  PutLittle32(&out, Crc32(data));
  PutLittle32(&out, static_cast<std::uint32_t>(data.size()));
  return out;
}

Reply MakeReply(std::uint64_t seed, std::string_view path, const std::string& meant, int port,
                std::string_view key) {
  const std::string_view choices = key.empty() ? path : key;
  SeededRandom r(seed, choices);
  Reply reply;
  Builder b{r, reply};
  int depth = 0;
  const std::string base(PathBehindRedirects(path, &depth));
  Wire wire;
  // Most replies are plain, so that most runs reach their end; a hostile one draws from
  // every choice.
  SeededRandom themes(seed, "theme");
  // A few runs in ten lean nowhere and are mostly plain, so that many runs reach the
  // success box.
  const unsigned drawn = static_cast<unsigned>(themes.Below(kThemes + 3));
  const unsigned theme = drawn < kThemes ? drawn : kNoTheme;
  // The manifest is mostly plain: a run whose manifest is refused meets no file.
  const bool manifest = base.ends_with(".ini");
  const bool hostile = r.Percent(manifest ? 8 : theme == kNoTheme ? 15 : 50);
  b.hostile = hostile;
  b.theme = theme;
  if (hostile) b.Mark(Verdict::Good, "hostile");
  const char* eol = "\r\n";
  if (hostile && r.Percent(theme == kHeads ? 20 : 10)) {
    eol = "\n";
    b.Mark(Verdict::Either, "bare LF line ends");
  }
  auto line = [&](const std::string& text) { wire.head += text + eol; };

  const bool http10 = r.Percent(8);
  const std::string version = http10 ? "HTTP/1.0" : "HTTP/1.1";
  if (http10) b.Mark(Verdict::Good, "HTTP/1.0");

  // Interim replies.
  if (!http10 && r.Percent(12)) {
    const std::size_t count = r.Between(1, 3);
    for (std::size_t i = 0; i < count; ++i) {
      static const char* const kInterim[] = {"100 Continue", "102 Processing", "103 Early Hints"};
      const std::string status = r.Pick(kInterim);
      line(version + " " + status);
      if (status.starts_with("103")) line("Link: </style.css>; rel=preload");
      line("");
      b.Mark(Verdict::Good, "interim " + status.substr(0, 3));
    }
  }
  // Many interim replies at once, for the runner's memory: one that keeps every head it
  // has read grows with them. Drawn from a source of their own, so that the reply's other
  // choices stay as a seed made them before. A runner may stop reading after some.
  SeededRandom interim(seed, std::string(choices) + "#interim");
  if (hostile && !http10 && interim.Percent(theme == kHeads ? 30 : 4)) {
    const std::size_t count = interim.Between(2000, 40000);
    for (std::size_t i = 0; i < count; ++i) {
      line(version + " 100 Continue");
      line("");
    }
    b.Mark(Verdict::Either, std::to_string(count) + " interim replies at once");
  }
  if (meant.size() >= 16 * 1024 * 1024) b.Mark(Verdict::Good, "long body of " + std::to_string(meant.size() >> 20) + " MiB");

  // The status.
  const std::size_t kind = r.Below(100);
  long status = 200;
  std::string body = meant;
  if (kind < (hostile && theme == kRedirects ? 30 : 8) && depth < kDeepestRedirect) {
    static const long kRedirects[] = {301, 302, 303, 307, 308};
    status = r.Pick(kRedirects);
  } else if (hostile && kind < 35) {
    static const long kRefused[] = {201, 204, 206, 304, 404, 410, 500, 503};
    status = r.Pick(kRefused);
    b.Mark(Verdict::Bad, "status " + std::to_string(status));
    body = status == 206 ? meant : "<html>no such file here</html>";
  } else if (kind < 40) {
    status = 203;
  }
  std::string reason = status == 200 ? "OK" : "Whatever";
  switch (r.Below(12)) {
    case 0:
      reason = "";
      break;
    case 1:
      reason = std::string(1500, 'x');
      b.Mark(Verdict::Good, "long reason");
      break;
    case 2:
      if (!hostile) break;
      reason = "\xC3\xA9t\xC3\xA9 \x01 ok";
      b.Mark(Verdict::Either, "odd reason bytes");
      break;
    default:
      break;
  }
  if (hostile && r.Percent(8)) {
    line(version + " " + std::to_string(status));
    b.Mark(Verdict::Either, "status line without reason");
  } else {
    line(version + " " + std::to_string(status) + " " + reason);
  }
  b.Mark(Verdict::Good, "status " + std::to_string(status));

  std::vector<std::string> fields = {"Date: Thu, 17 Dec 2026 12:00:00 GMT", "Server: hostile/1",
                                     Spelled(r, "Content-Type") + ": application/octet-stream"};
  if (r.Percent(10)) {
    fields.push_back("Set-Cookie: a=b; Path=/");
    fields.push_back("X-Empty:");
    fields.push_back("X-Tab:\tvalue");
  }
  if (r.Percent(hostile && theme == kHeads ? 50 : 8)) {
    switch (!hostile ? r.Below(2) : theme == kHeads ? r.Between(2, 3) : r.Below(4)) {
      case 0:
        fields.push_back("X-Pad: " + std::string(4096, 'p'));
        b.Mark(Verdict::Good, "4 KiB header line");
        break;
      case 1:
        fields.push_back("X-Pad: " + std::string(60 * 1024, 'p'));
        b.Mark(Verdict::Good, "60 KiB header line");
        break;
      case 2:
        fields.push_back("X-Pad: " + std::string(101 * 1024, 'p'));
        b.Mark(Verdict::Bad, "header line of 101 KiB");
        break;
      default:
        for (int i = 0; i < 310; ++i) fields.push_back("X-Pad-" + std::to_string(i) + ": " + std::string(1024, 'p'));
        b.Mark(Verdict::Bad, "head of 310 KiB");
        break;
    }
  }
  if (hostile && r.Percent(theme == kHeads ? 40 : 10)) {
    fields.push_back(std::string("X-Note: a") + eol + " folded");
    b.Mark(Verdict::Either, "folded header");
  }

  Reply::Ending ending = Reply::Ending::KeepOpen;
  if (http10) ending = Reply::Ending::Close;
  bool mayCut = true;

  if (status >= 300 && status < 400 && status != 304) {
    std::string location;
    const std::string next = "/r" + std::to_string(depth + 1) + base;
    const std::string nextInUrl = Escaped(next);
    switch (!hostile ? r.Between(4, 9) : theme == kRedirects ? r.Below(4) : r.Below(10)) {
      case 0:
        location = "ftp://127.0.0.1:" + std::to_string(port) + nextInUrl;
        b.Mark(Verdict::Bad, "redirect to ftp");
        break;
      case 1:
        location = "file:///etc/passwd";
        b.Mark(Verdict::Bad, "redirect to a local file");
        break;
      case 2:
        location = Escaped(std::string(path));  // the same reply again, for ever
        b.Mark(Verdict::Bad, "redirect loop");
        break;
      case 3:
        location = "http://127.0.0.1:1" + nextInUrl;
        b.Mark(Verdict::Bad, "redirect to a closed port");
        break;
      case 4:
      case 5:
        location = nextInUrl;
        reply.next = next;
        b.Mark(Verdict::Good, "relative redirect");
        break;
      default:
        location = "http://127.0.0.1:" + std::to_string(port) + nextInUrl;
        reply.next = next;
        b.Mark(Verdict::Good, "redirect");
        break;
    }
    fields.push_back(Spelled(r, "Location") + ": " + location);
    body = "<a href=\"" + location + "\">moved</a>";
    fields.push_back("Content-Length: " + std::to_string(body.size()));
    wire.body = body;
    if (ending == Reply::Ending::Close) fields.push_back("Connection: close");
  } else if (status == 204 || status == 304) {
    wire.body.clear();
  } else {
    const std::size_t n = body.size();
    // A plain reply draws only among the sound framings; a hostile one mostly among the rest.
    const std::size_t framing = !hostile              ? r.Below(55)
                                : theme == kCodings ? r.Between(78, 99)
                                : theme == kLengths ? r.Between(55, 77)
                                : theme == kChunks  ? r.Between(35, 54)
                                                    : r.Below(100);
    const std::string length = Spelled(r, "Content-Length");
    if (framing < 30) {
      fields.push_back(length + ":" + (r.Percent(20) ? "  " + std::to_string(n) + " " : " " + std::to_string(n)));
      wire.body = std::move(body);
      b.Mark(Verdict::Good, "length");
    } else if (framing < 35) {
      wire.body = std::move(body);
      wire.framed = false;
      ending = Reply::Ending::Close;
      if (r.Percent(70)) fields.push_back("Connection: close");
      b.Mark(Verdict::Good, "no length, ends with the connection");
      mayCut = false;
    } else if (framing < 55) {
      bool cut = false;
      wire.body = Chunked(b, body, &cut);
      fields.push_back(Spelled(r, "Transfer-Encoding") + ": " + (r.Percent(20) ? "Chunked" : "chunked"));
      if (http10) b.Mark(Verdict::Either, "chunks in HTTP/1.0");
      if (cut) ending = Reply::Ending::Close;
    } else if (framing < 59) {
      if (r.Percent(50)) {
        fields.push_back(length + ": " + std::to_string(n));
        fields.push_back(length + ": " + std::to_string(n));
      } else {
        fields.push_back(length + ": " + std::to_string(n) + ", " + std::to_string(n));
      }
      wire.body = std::move(body);
      b.Mark(Verdict::Either, "one length given twice");
    } else if (framing < 66) {
      const std::size_t other = n > 0 && r.Percent(60) ? n - r.Between(1, n) : n + r.Between(1, 50);
      if (r.Percent(50)) {
        fields.push_back(length + ": " + std::to_string(n));
        fields.push_back(length + ": " + std::to_string(other));
      } else {
        fields.push_back(length + ": " + std::to_string(other));
        fields.push_back(length + ": " + std::to_string(n));
      }
      wire.body = std::move(body);
      ending = Reply::Ending::Close;
      b.Mark(Verdict::Bad, "conflicting lengths " + std::to_string(n) + " and " + std::to_string(other));
    } else if (framing < 72) {
      static const char* const kForms[] = {"%zuabc", "+%zu", "-1", "0x%zx", "99999999999999999999", "%zu;"};
      const char* form = r.Pick(kForms);
      char value[64];
      std::snprintf(value, sizeof value, form, n);
      fields.push_back(length + ": " + value);
      wire.body = std::move(body);
      ending = Reply::Ending::Close;
      b.Mark(Verdict::Bad, std::string("malformed length ") + value);
    } else if (framing < 78) {
      fields.push_back(length + ": " + std::to_string(n + r.Between(1, 100)));
      wire.body = std::move(body);
      ending = Reply::Ending::Close;
      b.Mark(Verdict::Bad, "body short of its length");
    } else {
      // A coded body: stored as it came, it is not the file.
      const std::string coded = Gzip(body);
      // Names with white space before the colon are the ones HTTP libraries read apart.
      switch (theme == kCodings && r.Percent(50) ? (r.Percent(50) ? 1 : 5) : r.Below(7)) {
        case 0:
          fields.push_back(Spelled(r, "Content-Encoding") + ": gzip");
          b.Mark(Verdict::Bad, "content coding gzip");
          break;
        case 1:
          fields.push_back("Content-Encoding : gzip");
          b.Mark(Verdict::Bad, "content coding with a space before the colon");
          break;
        case 2:
          fields.push_back(std::string("Content-Encoding:") + eol + " gzip");
          b.Mark(Verdict::Bad, "content coding folded");
          break;
        case 3:
          fields.push_back("Content-Encoding: identity, gzip");
          b.Mark(Verdict::Bad, "content codings identity, gzip");
          break;
        case 4:
          fields.push_back("Content-Encoding:\tx-gzip ");
          b.Mark(Verdict::Bad, "content coding x-gzip");
          break;
        case 5:
          fields.push_back("Content-encoding\t: gzip");
          b.Mark(Verdict::Bad, "content coding with a tab before the colon");
          break;
        default: {
          bool cut = false;
          fields.push_back("Transfer-Encoding: gzip, chunked");
          wire.body = Chunked(b, coded, &cut);
          if (cut) ending = Reply::Ending::Close;
          b.Mark(Verdict::Either, "transfer coding gzip, chunked");
          break;
        }
      }
      if (wire.body.empty()) {
        fields.push_back(length + ": " + std::to_string(coded.size()));
        wire.body = coded;
      }
    }
  }

  if (ending == Reply::Ending::KeepOpen && r.Percent(15)) {
    ending = Reply::Ending::Close;
    if (r.Percent(70)) fields.push_back("Connection: close");
    b.Mark(Verdict::Good, "closed after the reply");
  }
  if (wire.framed && r.Percent(hostile && theme == kCuts ? 40 : 5) &&
      (BytesAfterTheBodyOnKeptConnections() || ending == Reply::Ending::Close)) {
    wire.extra = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\njunk";
    b.Mark(Verdict::Good, "bytes after the body");
  }

  // The fields in a drawn order (a folded field travels with its continuation).
  for (std::size_t i = fields.size(); i > 1; --i) std::swap(fields[i - 1], fields[r.Below(i)]);
  for (const std::string& field : fields) line(field);
  line("");

  // A reset somewhere in the bytes.
  std::string all = wire.head + wire.body;
  const std::size_t whole = all.size();
  wire.body = std::string();  // a long body is held once more at most, in its pieces
  bool reset = false;
  if (mayCut && hostile && r.Percent(theme == kCuts ? 40 : 15)) {
    const std::size_t at = r.Below(whole + 1);
    all.resize(at);
    reset = true;
    ending = Reply::Ending::Reset;
    // A runner may follow a redirect as soon as its head is in: its body is no file.
    const bool redirect = status >= 300 && status < 400;
    if (at < (redirect ? wire.head.size() : whole)) {
      b.Mark(Verdict::Bad, "reset at byte " + std::to_string(at) + " of " + std::to_string(whole));
    } else if (at < whole) {
      b.Mark(Verdict::Either, "reset in a redirect's body");
    } else {
      b.Mark(Verdict::Either, "reset right after the reply");
    }
  }
  reply.ending = ending;

  // The pace.
  const std::size_t pace = r.Below(100);
  if (hostile && pace < (theme == kPace ? 30 : 6)) {
    // Slower than a bound allows.
    const std::size_t headEnd = std::min(wire.head.size(), all.size());
    switch (r.Below(3)) {
      case 0: {
        // The head a line every 4 s (or interim replies, which the head's bound covers too).
        const bool interim = !http10 && r.Percent(50);
        std::size_t firstLine = std::min(all.find('\n'), headEnd);
        if (firstLine == std::string::npos) firstLine = headEnd;
        std::string opening = all.substr(0, interim ? 0 : firstLine + 1);
        std::string rest = all.substr(opening.size());
        reply.pieces.push_back({milliseconds(0), opening});
        for (int i = 1; i <= 12; ++i)
          reply.pieces.push_back(
              {milliseconds(4000 * i), interim ? version + " 102 Processing\r\n\r\n" : "X-Wait: " + std::to_string(i) + eol});
        reply.pieces.push_back({milliseconds(4000 * 13), rest});
        b.Mark(Verdict::Bad, interim ? "an interim reply every 4 s for 52 s" : "a head line every 4 s for 52 s");
        break;
      }
      case 1: {
        // The body a byte every 1.5 s (all of it after the first 40).
        reply.pieces.push_back({milliseconds(0), all.substr(0, headEnd)});
        std::size_t at = headEnd;
        for (int i = 1; at < all.size() && i <= 40; ++i, ++at)
          reply.pieces.push_back({milliseconds(1500 * i), all.substr(at, 1)});
        if (at < all.size()) reply.pieces.push_back({milliseconds(1500 * 41), all.substr(at)});
        // The body's lowest pace is judged over 30 s: a body of a few bytes is whole by then.
        const std::size_t bytes = all.size() - headEnd;
        b.Mark(bytes > 24 ? Verdict::Bad : bytes < 16 ? Verdict::Good : Verdict::Either, "the body a byte every 1.5 s");
        break;
      }
      default:
        reply.pieces.push_back({milliseconds(45000), all});
        b.Mark(Verdict::Bad, "silence for 45 s");
        break;
    }
    if (reply.verdict == Verdict::Bad) reply.mustLeaveBy = kLeaveBy;
  } else if (pace < 15) {
    // Slow but well within the bounds: pieces over at most 2 s.
    const std::size_t count = r.Between(2, 20);
    std::size_t at = 0;
    for (std::size_t i = 0; i < count && at < all.size(); ++i) {
      const std::size_t size = i + 1 == count ? all.size() - at : r.Between(1, std::max<std::size_t>(1, (all.size() - at) / 2));
      reply.pieces.push_back({milliseconds(r.Below(2000 / count + 1) * (i + 1)), all.substr(at, size)});
      at += size;
    }
    if (at < all.size()) reply.pieces.push_back({milliseconds(2000), all.substr(at)});
    b.Mark(Verdict::Good, "in " + std::to_string(reply.pieces.size()) + " pieces");
  } else {
    reply.pieces.push_back({milliseconds(0), std::move(all)});
  }
  // Bytes after the body go out with its end, in one write: a client can tell them from
  // a reply to its next request only when they come before it asks.
  if (!reset) reply.pieces.back().bytes += wire.extra;
  // The pieces' times never go back.
  for (std::size_t i = 1; i < reply.pieces.size(); ++i)
    reply.pieces[i].at = std::max(reply.pieces[i].at, reply.pieces[i - 1].at);
  if (ending == Reply::Ending::Close) b.Mark(Verdict::Good, "close");
  return reply;
}

}  // namespace property
