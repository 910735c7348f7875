// Icons and painting without a windowing system: an icon is the checked bytes of its
// resource, and nothing is ever painted.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <utility>

#include "platform/icon.h"
#include "platform/resource.h"

struct HICON__ {
  std::span<const unsigned char> bytes;
};

struct HDC__ {};

namespace {

std::uint32_t ReadLittleEndian(std::span<const unsigned char> bytes, std::size_t at, std::size_t size) {
  std::uint32_t value = 0;
  for (std::size_t i = size; i > 0; --i) value = (value << 8) | bytes[at + i - 1];
  return value;
}

// The number of images of an icon file whose directory and every image lie within its
// bytes, or 0 when the bytes are no such file. The images themselves are not decoded:
// nothing shows them.
int IconImageCount(std::span<const unsigned char> bytes) {
  constexpr std::size_t kHeaderSize = 6;
  constexpr std::size_t kEntrySize = 16;
  if (bytes.size() < kHeaderSize || ReadLittleEndian(bytes, 0, 2) != 0 || ReadLittleEndian(bytes, 2, 2) != 1) return 0;
  const std::size_t count = ReadLittleEndian(bytes, 4, 2);
  if (count == 0 || bytes.size() < kHeaderSize + count * kEntrySize) return 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = kHeaderSize + i * kEntrySize;
    const std::uint64_t size = ReadLittleEndian(bytes, entry + 8, 4);
    const std::uint64_t offset = ReadLittleEndian(bytes, entry + 12, 4);
    if (size == 0 || offset + size > bytes.size()) return 0;
  }
  return static_cast<int>(count);
}

}  // namespace

HICON LoadIconW(HINSTANCE module, const char16_t* name) {
  auto* resources = reinterpret_cast<const ResourceModule*>(module);
  if (resources == nullptr || resources->findIcon == nullptr) return nullptr;
  auto id = static_cast<UINT>(reinterpret_cast<std::uintptr_t>(name));
  // Loaded icons live as long as the process, as shared icons do on the original platform;
  // loading the same one again gives the same handle.
  static std::mutex mutex;
  static std::map<std::pair<const ResourceModule*, UINT>, std::unique_ptr<HICON__>> loaded;
  std::lock_guard<std::mutex> lock(mutex);
  auto& slot = loaded[{resources, id}];
  if (slot != nullptr) return slot.get();
  std::span<const unsigned char> bytes = resources->findIcon(id);
  if (IconImageCount(bytes) == 0) return nullptr;
  slot = std::make_unique<HICON__>(HICON__{bytes});
  return slot.get();
}

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXICON:
    case SM_CYICON:
      return 32;
    default:
      return 0;
  }
}

// There is no surface to draw on: every painting context is empty (see CPaintDC).
BOOL DrawIcon(HDC /*dc*/, int /*x*/, int /*y*/, HICON /*icon*/) { return FALSE; }

// No window is ever painted, so the context stays empty and drawing through it does
// nothing.
CPaintDC::CPaintDC(CWnd* /*window*/) {}

CPaintDC::~CPaintDC() = default;
