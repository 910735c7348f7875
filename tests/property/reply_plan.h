// Test support: the replies of the hostile server, each made from a seed and the request's
// path alone (so a file asked for twice, or again after a redirect to itself, gets the same
// reply, and a run replays exactly whatever order its requests arrive in). Each reply is a
// set of independent choices: the status line and its reason, interim replies, redirects
// and their targets, header spellings and folding, the body's framing (lengths repeated,
// conflicting or malformed; chunks with sizes, extensions, trailers and cuts), content and
// transfer codings, bytes after the body, how the connection ends, and the pace at which
// the bytes go out. With the reply comes what a runner that keeps its documented contract
// must do with it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace property {

// What a sound runner does with a reply: take its body as the file (Good), refuse it (Bad),
// or either, where the contract leaves the choice open. Ordered: a chain of replies is as
// bad as its worst.
enum class Verdict { Good = 0, Either = 1, Bad = 2 };
const char* VerdictName(Verdict verdict);

// Bytes that go out once `at` has passed since the request's head arrived.
struct Piece {
  std::chrono::milliseconds at;
  std::string bytes;
};

struct Reply {
  enum class Ending { KeepOpen, Close, Reset };
  std::vector<Piece> pieces;
  Ending ending = Ending::KeepOpen;
  Verdict verdict = Verdict::Good;
  // The path that a followed redirect asks for next; empty when the reply is no redirect
  // that a runner may follow.
  std::string next;
  // A reply that breaks a time bound of the runner: by then a runner that keeps its bounds
  // has left the connection.
  std::optional<std::chrono::milliseconds> mustLeaveBy;
  // The choices, for a failing seed's account.
  std::string summary;
};

// The redirects a reply may send before the file: a path "/r<depth>/..." is the path
// "..." asked for after `depth` redirects.
inline constexpr int kDeepestRedirect = 4;
// The path without its redirect prefix, and how deep it is.
std::string_view PathBehindRedirects(std::string_view path, int* depth);

// The reply to a request for `path` (its escapes decoded) whose file holds `meant`, made
// from `seed` and `key` (the path itself when empty: a file served under another path by
// another kind of update may keep the choices it has under `key`); `port` is the server's
// own, for absolute redirects.
Reply MakeReply(std::uint64_t seed, std::string_view path, const std::string& meant, int port,
                std::string_view key = {});

// The bytes of `data` in gzip form (stored blocks), which a gzip decoder turns back into
// `data`.
std::string Gzip(std::string_view data);

}  // namespace property
