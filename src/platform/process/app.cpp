/*
 * Implements the application object: constructing one names it and makes it the object AfxGetApp
 * returns, and destroying it clears that only if no later object took its place; the start-up
 * calls only report success.
 */
#include "platform/process/app.h"

#include "platform/process/executable.h"

namespace {

CWinApp* g_app = nullptr;

}  // namespace

CWinApp::CWinApp(const char16_t* appName) {
  explicitName_ = appName != nullptr;
  appName_ = explicitName_ ? CString(appName) : CString(ExecutableBaseName(u"tarvello"));
  g_app = this;
}

CWinApp::~CWinApp() {
  if (g_app == this) g_app = nullptr;
}

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::ExitInstance() { return 0; }

void CWinApp::SetRegistryKey(const char16_t* key) { registryKey_ = CString(key); }

void CWinApp::OnHelp() {}

const MessageMap* CWinApp::GetThisMessageMap() { return CCmdTarget::GetThisMessageMap(); }

const MessageMap* CWinApp::GetMessageMap() const { return GetThisMessageMap(); }

CWinApp* AfxGetApp() { return g_app; }

// TRUE for any non-null request, FALSE for null.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) { return init != nullptr ? TRUE : FALSE; }

void AfxEnableControlContainer(void*) {}
