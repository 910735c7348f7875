#include "tests/support/junction_win32.h"

#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <vector>

namespace {

// The first call, with no output buffer, only counts the wide characters needed; the second
// converts into a string of exactly that size. No terminator is counted because the input length
// is passed explicitly.
std::wstring Wide(const std::string& utf8) {
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  (void)MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return wide;
}

// GetLastError is read here, so each caller builds its message right after the failing call and
// before any cleanup call that could overwrite the error.
std::string Failure(const char* step) { return std::string(step) + " failed, error " + std::to_string(GetLastError()); }

}  // namespace

bool MakeJunction(const std::string& link, const std::string& target, std::string* why) {
  const std::wstring linkPath = Wide(link);
  // The mount point's data: the target in the system's own form, then as it is shown.
  const std::wstring substitute = L"\\??\\" + Wide(target);
  const std::wstring print = Wide(target);
  const std::size_t substituteBytes = substitute.size() * sizeof(wchar_t);
  const std::size_t printBytes = print.size() * sizeof(wchar_t);
  // Tag, data length and a reserved word; then the four offsets and lengths; then the
  // two names, each followed by a NUL.
  const std::size_t header = 8;
  const std::size_t offsets = 8;
  std::vector<unsigned char> buffer(header + offsets + substituteBytes + printBytes + 2 * sizeof(wchar_t), 0);
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  const WORD dataLength = static_cast<WORD>(buffer.size() - header);
  // The substitute name sits at offset 0, and the print name follows it and its zero character: a
  // 40-byte substitute puts the print name at offset 42. The zero-filled buffer already holds both
  // terminators.
  const WORD fields[4] = {0, static_cast<WORD>(substituteBytes), static_cast<WORD>(substituteBytes + sizeof(wchar_t)),
                          static_cast<WORD>(printBytes)};
  std::memcpy(buffer.data(), &tag, sizeof(tag));
  std::memcpy(buffer.data() + 4, &dataLength, sizeof(dataLength));
  std::memcpy(buffer.data() + header, fields, sizeof(fields));
  std::memcpy(buffer.data() + header + offsets, substitute.c_str(), substituteBytes);
  std::memcpy(buffer.data() + header + offsets + substituteBytes + sizeof(wchar_t), print.c_str(), printBytes);

  if (!CreateDirectoryW(linkPath.c_str(), nullptr)) {
    *why = Failure("CreateDirectoryW");
    return false;
  }
  HANDLE folder = CreateFileW(linkPath.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (folder == INVALID_HANDLE_VALUE) {
    *why = Failure("CreateFileW");
    (void)RemoveDirectoryW(linkPath.c_str());
    return false;
  }
  DWORD returned = 0;
  const BOOL made = DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()),
                                    nullptr, 0, &returned, nullptr);
  if (!made) *why = Failure("FSCTL_SET_REPARSE_POINT");
  (void)CloseHandle(folder);
  if (!made) (void)RemoveDirectoryW(linkPath.c_str());
  return made != 0;
}
