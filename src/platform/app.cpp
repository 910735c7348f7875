/*
 * Keeps one process-wide pointer to the latest CWinApp, which AfxGetApp returns, and names the
 * application from its argument or else from the running executable's file name without extension.
 * Most other members do nothing or return fixed values.
 */
#include "platform/app.h"

#include <unistd.h>

#include <string>

namespace {

CWinApp* g_app = nullptr;

// The executable's file name without its extension.
CString ExecutableBaseName() {
  std::string path(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0) return CString(u"tarvello");
  path.resize(static_cast<size_t>(n));
  std::string name = path.substr(path.find_last_of('/') + 1);
  size_t dot = name.find_last_of('.');
  // dot > 0 keeps a name that only begins with '.', such as ".tool", whole rather than emptying
  // it.
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return FromUtf8(name);
}

}  // namespace

CWinApp::CWinApp(const char16_t* appName) {
  explicitName_ = appName != nullptr;
  appName_ = explicitName_ ? CString(appName) : ExecutableBaseName();
  g_app = this;
}

CWinApp::~CWinApp() {
  // Clears the pointer only while it still names this object, so destroying an older instance
  // leaves a newer one reachable.
  if (g_app == this) g_app = nullptr;
}

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::ExitInstance() { return 0; }

void CWinApp::SetRegistryKey(const char16_t* key) { registryKey_ = CString(key); }

void CWinApp::OnHelp() {}

const MessageMap* CWinApp::GetThisMessageMap() { return CCmdTarget::GetThisMessageMap(); }

const MessageMap* CWinApp::GetMessageMap() const { return GetThisMessageMap(); }

CWinApp* AfxGetApp() { return g_app; }

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) { return init != nullptr ? TRUE : FALSE; }

void AfxEnableControlContainer(void*) {}
