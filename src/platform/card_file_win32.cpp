// The card writer on Windows: the temporary is made in the target's folder, which (below
// the current directory) is held open from the start with every folder on its way, so the
// temporary and the rename act on the same folder whatever happens to the names around it.
#include "platform/card_file.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "platform/win32_files.h"

namespace {

using tarvello_win32::IoStatus;

// Names on Windows file systems hold at most 255 UTF-16 units.
constexpr std::size_t kMaxNameUnits = 255;
// ".", "." before the random part, the six random characters and ".part".
constexpr std::size_t kDecoration = 13;
constexpr std::size_t kRandomLength = 6;
constexpr std::u16string_view kSuffix = u".part";
constexpr std::u16string_view kRandomAlphabet = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

HRESULT WriteFailure(IoStatus status) { return status == IoStatus::DiskFull ? STG_E_MEDIUMFULL : STG_E_WRITEFAULT; }

// ".<name>." with the name shortened, never between the halves of a surrogate pair, so that
// the whole temporary name stays within the file system's limit.
std::u16string TemporaryPrefix(std::u16string_view name) {
  std::size_t keep = std::min(name.size(), kMaxNameUnits - kDecoration);
  if (keep > 0 && keep < name.size() && name[keep] >= 0xDC00 && name[keep] <= 0xDFFF) --keep;
  return u"." + std::u16string(name.substr(0, keep)) + u".";
}

bool IsTemporaryOf(std::u16string_view entry, std::u16string_view prefix) {
  if (entry.size() != prefix.size() + kRandomLength + kSuffix.size()) return false;
  // Letter case aside, as the file system compares names: "Map.dat" and "map.dat" are
  // one target.
  if (!tarvello_win32::SameName(entry.substr(0, prefix.size()), prefix) ||
      !tarvello_win32::SameName(entry.substr(entry.size() - kSuffix.size()), kSuffix))
    return false;
  return std::all_of(entry.begin() + static_cast<std::ptrdiff_t>(prefix.size()),
                     entry.end() - static_cast<std::ptrdiff_t>(kSuffix.size()),
                     [](char16_t c) { return kRandomAlphabet.find(c) != std::u16string_view::npos; });
}

// Removes what a write of the same target left when its process was killed before it
// could clean up. Best effort: a temporary that cannot be removed (one another writer
// still has open) is only clutter.
void RemoveStaleTemporaries(const std::u16string& folder, std::u16string_view prefix) {
  std::vector<std::u16string> names;
  if (!tarvello_win32::ListFolder(folder, &names)) return;
  for (const std::u16string& name : names)
    if (IsTemporaryOf(name, prefix)) tarvello_win32::DiscardFile(folder + name);
}

// Six characters drawn evenly from the alphabet by the system's random source.
bool RandomPart(std::u16string* part) {
  // The largest multiple of the alphabet's size that a byte can hold: bytes from it up are
  // dropped, so that every character is as likely as any other.
  constexpr unsigned kUsable = 256 - 256 % kRandomAlphabet.size();
  part->clear();
  unsigned char bytes[16];
  while (part->size() < kRandomLength) {
    if (!tarvello_win32::RandomBytes(bytes, sizeof(bytes))) return false;
    for (unsigned char byte : bytes) {
      if (byte >= kUsable || part->size() == kRandomLength) continue;
      part->push_back(kRandomAlphabet[byte % kRandomAlphabet.size()]);
    }
  }
  return true;
}

// Makes the temporary's data durable, when asked, and closes it.
HRESULT Finish(tarvello_win32::UniqueHandle* file, CardFile::Durability durability) {
  if (durability == CardFile::Durability::OnDevice) {
    const IoStatus flushed = tarvello_win32::FlushToDevice(file->get());
    if (flushed != IoStatus::Ok) return WriteFailure(flushed);
  }
  const IoStatus closed = tarvello_win32::CloseFile(file);
  return closed == IoStatus::Ok ? S_OK : WriteFailure(closed);
}

// Renames the closed temporary over the target; on success the temporary's name is
// cleared, since nothing is left to remove.
HRESULT PutInPlace(std::u16string* temporary, const std::u16string& target, CardFile::Durability durability) {
  // Written through, the new name is on the device when the call returns: there is no
  // folder of its own to flush on this system.
  const auto rename = durability == CardFile::Durability::OnDevice ? tarvello_win32::RenameDurability::WriteThrough
                                                                    : tarvello_win32::RenameDurability::Lazy;
  const IoStatus placed = tarvello_win32::ReplaceWith(*temporary, target, rename);
  if (placed != IoStatus::Ok) return WriteFailure(placed);
  temporary->clear();
  return S_OK;
}

}  // namespace

struct CardFile::Native {
  tarvello_win32::Location target;  // holds the folders on the way while the file lives
  tarvello_win32::UniqueHandle file;
  std::u16string temporary;  // the temporary's path; empty once renamed or removed
  std::size_t size = 0;

  // Closes and removes the temporary, leaving the target as it was.
  void Discard() {
    file.reset();
    if (!temporary.empty()) tarvello_win32::DiscardFile(temporary);
    temporary.clear();
  }

  ~Native() { Discard(); }
};

CardFile::CardFile() = default;
CardFile::~CardFile() = default;

HRESULT CardFile::CreateTemporary(const CString& localPath) {
  auto native = std::make_unique<Native>();
  switch (tarvello_win32::Resolve(localPath.str(), &native->target)) {
    case tarvello_win32::Resolution::Found:
      break;
    case tarvello_win32::Resolution::Refused:
      return E_INVALIDARG;
    case tarvello_win32::Resolution::Unreachable:
      return STG_E_WRITEFAULT;
  }

  const std::u16string& folder = native->target.folder;
  const std::u16string prefix = TemporaryPrefix(native->target.name);
  RemoveStaleTemporaries(folder, prefix);
  // The name's leading dot hides it where that is the custom; the hidden attribute is not
  // set, since the rename would carry it onto the target.
  std::u16string random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (!RandomPart(&random)) return STG_E_WRITEFAULT;
    std::u16string path = folder + prefix + random + std::u16string(kSuffix);
    const IoStatus created = tarvello_win32::CreateNewFile(path, &native->file);
    if (created == IoStatus::Ok) {
      native->temporary = std::move(path);
      native_ = std::move(native);
      return S_OK;
    }
    if (created != IoStatus::Exists) return WriteFailure(created);
  }
  return STG_E_WRITEFAULT;
}

HRESULT CardFile::Write(const char* data, std::size_t size) {
  if (native_ == nullptr || !native_->file) return E_FAIL;
  const IoStatus written = tarvello_win32::WriteAll(native_->file.get(), data, size);
  if (written != IoStatus::Ok) return WriteFailure(written);
  native_->size += size;
  return S_OK;
}

HRESULT CardFile::Commit(Durability durability) {
  if (native_ == nullptr || !native_->file) return E_FAIL;
  Native& n = *native_;
  HRESULT result = Finish(&n.file, durability);
  if (result == S_OK) result = PutInPlace(&n.temporary, n.target.path(), durability);
  if (result != S_OK) n.Discard();
  return result;
}

void CardFile::CommitBatch(CardFile* const* files, std::size_t count, HRESULT* results) {
  for (std::size_t i = 0; i < count; ++i) results[i] = E_ABORT;
  for (std::size_t i = 0; i < count; ++i) {
    if (files[i]->native_ == nullptr || !files[i]->native_->file) {
      results[i] = E_FAIL;
      return;
    }
  }
  // No flush of a whole device is at hand on this system: each file's data is flushed by
  // itself. The files before the first that cannot be made durable still go in place.
  std::size_t durable = 0;
  for (; durable < count; ++durable) {
    Native& n = *files[durable]->native_;
    const HRESULT finished = Finish(&n.file, Durability::OnDevice);
    if (finished != S_OK) {
      results[durable] = finished;
      n.Discard();
      break;
    }
  }
  for (std::size_t placed = 0; placed < durable; ++placed) {
    Native& n = *files[placed]->native_;
    results[placed] = PutInPlace(&n.temporary, n.target.path(), Durability::OnDevice);
    if (results[placed] != S_OK) {
      n.Discard();
      break;
    }
  }
}

std::size_t CardFile::Size() const { return native_ == nullptr ? 0 : native_->size; }
