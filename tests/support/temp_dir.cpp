/*
 * Gives each test a private temporary folder and a scoped current directory, and reads and writes
 * files named by UTF-8 paths. Every path crosses into std::filesystem through PathFromUtf8 and
 * Utf8FromPath, so that names keep their bytes on every system. ScopedTempDir draws random names
 * until a new folder is made, then restricts it to its owner and stores its resolved path. Its
 * destructor removes the whole tree, and only when that fails does it open up permissions with
 * UnlockTree and try once more. Filesystem calls use their error_code forms, so nothing here
 * throws.
 */
#include "tests/support/temp_dir.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The single-char form, so that Join can swap it in for each '/'.
constexpr char kSeparator = static_cast<char>(fs::path::preferred_separator);

// Gives the owner full rights on `directory` and everything below it, so that a tree a
// test locked down can still be removed (on Windows a read-only file cannot be deleted).
// Symbolic links are never followed.
void UnlockTree(const fs::path& directory) {
  std::error_code ec;
  // Error-code forms throughout: a failure here must not throw out of a destructor.
  fs::permissions(directory, fs::perms::owner_all, fs::perm_options::add, ec);
  // The first iteration error ends the loop; entries after it keep their permissions.
  for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    // is_symlink looks at the link itself, so a link to a folder outside the tree is neither
    // entered nor changed.
    if (it->is_symlink(type_ec)) continue;
    if (it->is_directory(type_ec)) {
      UnlockTree(it->path());
    } else {
      // Files only need read and write to be removed; folders got owner_all above, since listing
      // and entering one needs execute as well.
      fs::permissions(it->path(), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, type_ec);
    }
  }
}

std::string RandomName() {
  static constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
  // One generator per thread, seeded once, so threads making folders at the same time neither
  // share nor race on its state.
  thread_local std::mt19937_64 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
  std::string name = "tarvello-test-";
  // Eight picks from 36 characters give 36^8, about 2.8e12, possible names.
  for (int i = 0; i < 8; ++i) name += kAlphabet[pick(generator)];
  return name;
}

// `path` in UTF-8 with '/' between its parts, as the tests compare relative paths.
std::string GenericUtf8(const fs::path& path) {
  const std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

fs::path PathFromUtf8(std::string_view utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string Utf8FromPath(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

ScopedTempDir::ScopedTempDir() {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) base = "/tmp";
  fs::path created;
  // create_directory returns false without an error when the name exists, so another name is
  // drawn, at most 100 times.
  for (int attempt = 0; attempt < 100 && created.empty(); ++attempt) {
    fs::path candidate = base / RandomName();
    if (fs::create_directory(candidate, ec)) created = candidate;
    if (ec) return;
  }
  if (created.empty()) return;
  // replace, not add: group and others lose all rights whatever the umask gave them.
  fs::permissions(created, fs::perms::owner_all, fs::perm_options::replace, ec);
  // Resolve symbolic links (e.g. a /tmp that is a link) so that the path compares equal
  // to what the system reports as the current directory once inside it.
  fs::path resolved = fs::canonical(created, ec);
  // When canonical fails, the absolute path is the fallback; if that fails too, path_ stays empty.
  if (ec) resolved = fs::absolute(created, ec);
  if (!ec) path_ = Utf8FromPath(resolved);
  // Removes the folder just made when no usable path was stored, so that a failed constructor
  // leaves nothing behind.
  if (path_.empty()) fs::remove(created, ec);
}

ScopedTempDir::~ScopedTempDir() {
  if (path_.empty()) return;
  const fs::path folder = PathFromUtf8(path_);
  std::error_code ec;
  fs::remove_all(folder, ec);
  if (!ec) return;
  // Reached only when the plain removal failed, for example on a file a test made read-only.
  UnlockTree(folder);
  fs::remove_all(folder, ec);
  if (ec) std::fprintf(stderr, "ScopedTempDir: could not remove %s: %s\n", path_.c_str(), ec.message().c_str());
}

std::string ScopedTempDir::Join(std::string_view relative) const {
  std::string joined = path_;
  // Example: path_ "/tmp/x" and "a/b" give "/tmp/x/a/b"; on Windows each '/' becomes '\'. An empty
  // `relative` leaves a trailing separator.
  joined += kSeparator;
  for (char ch : relative) joined += ch == '/' ? kSeparator : ch;
  return joined;
}

ScopedCurrentDir::ScopedCurrentDir(const std::string& directory) {
  std::error_code ec;
  previous_ = Utf8FromPath(fs::current_path(ec));
  if (ec || previous_.empty()) return;
  fs::current_path(PathFromUtf8(directory), ec);
  // changed_ is set only on success, so the destructor never switches to a previous directory it
  // did not leave.
  changed_ = !ec;
}

ScopedCurrentDir::~ScopedCurrentDir() {
  if (!changed_) return;
  std::error_code ec;
  fs::current_path(PathFromUtf8(previous_), ec);
  if (ec) std::fprintf(stderr, "ScopedCurrentDir: could not return to %s\n", previous_.c_str());
}

bool WriteFileBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(PathFromUtf8(path), std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // close flushes the stream; a failed flush shows up in fail().
  return !out.fail();
}

bool WriteTreeFile(const std::string& root, std::string_view relative, std::string_view bytes) {
  // relative_path() drops any root, so "/a/b" lands at root/a/b instead of replacing root.
  fs::path file = PathFromUtf8(root) / PathFromUtf8(relative).relative_path();
  std::error_code error;
  fs::create_directories(file.parent_path(), error);
  return !error && WriteFileBytes(Utf8FromPath(file), bytes);
}

bool ReadFileBytes(const std::string& path, std::string* bytes) {
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // Reading to the end sets eof and fail as usual; only bad() marks a real read error.
  return !in.bad();
}

std::string ReadTreeFile(const std::string& root, std::string_view relative) {
  std::string bytes;
  fs::path file = PathFromUtf8(root) / PathFromUtf8(relative).relative_path();
  // A file whose content is exactly "<missing>" reads the same as an absent one.
  return ReadFileBytes(Utf8FromPath(file), &bytes) ? bytes : "<missing>";
}

std::set<std::string> FolderEntries(const std::string& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(PathFromUtf8(folder), ec), end; !ec && it != end; it.increment(ec))
    names.insert(Utf8FromPath(it->path().filename()));
  return names;
}

std::vector<std::string> RunTemporaries(const std::string& root) {
  std::vector<std::string> found;
  const fs::path top = PathFromUtf8(root);
  std::error_code ec;
  for (fs::recursive_directory_iterator it(top, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = Utf8FromPath(it->path().filename());
    // Example: ".report.ab12Cd.part" and "edog4406.tmp" match; "report.part" does not.
    if ((name.starts_with(".") && name.ends_with(".part")) || name == "edog4406.tmp")
      found.push_back(GenericUtf8(fs::relative(it->path(), top, ec)));
  }
  return found;
}
