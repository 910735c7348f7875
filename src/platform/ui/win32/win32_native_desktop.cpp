// The display check and the folder chooser of the native Windows window backend.
#include <windows.h>
#include <shlobj.h>

#include <string>

#include "platform/ui/desktop.h"

bool DisplayAvailable() { return true; }

std::u16string ChooserStartFolder(const std::u16string&) { return {}; }

FolderChoice ChooseCurrentFolder(const std::u16string& title) {
  // The shell's folder dialog of the newer style needs the thread in a single-threaded
  // apartment; it is left as it was found.
  const HRESULT apartment = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  BROWSEINFOW info{};
  info.lpszTitle = reinterpret_cast<const wchar_t*>(title.c_str());
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  FolderChoice choice = FolderChoice::Cancelled;
  if (PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info)) {
    std::wstring path(32768, L'\0');
    choice = FolderChoice::Refused;
    if (SHGetPathFromIDListEx(chosen, path.data(), static_cast<DWORD>(path.size()), GPFIDL_DEFAULT) &&
        SetCurrentDirectoryW(path.c_str()) != 0)
      choice = FolderChoice::Entered;
    CoTaskMemFree(chosen);
  }
  if (SUCCEEDED(apartment)) CoUninitialize();
  return choice;
}
