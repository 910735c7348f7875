// The application object and the framework's start-up calls.
#pragma once

#include "platform/core/cstring.h"
#include "platform/core/message_map.h"
#include "platform/core/win_types.h"

class CWnd;

class CWinApp : public CCmdTarget {
 public:
  // Without a name of its own the application is named after its executable's file name
  // without extension, which is also the title of every message box.
  explicit CWinApp(const char16_t* appName = nullptr);
  ~CWinApp() override;

  virtual BOOL InitInstance();
  virtual int ExitInstance();

  // Remembers the key under which settings would be kept; this platform stores nothing.
  void SetRegistryKey(const char16_t* key);
  const CString& RegistryKey() const { return registryKey_; }

  // The framework's help command. There is no help file to show.
  void OnHelp();

  const MessageMap* GetMessageMap() const override;
  static const MessageMap* GetThisMessageMap();

  const CString& AppName() const { return appName_; }

  CWnd* m_pMainWnd = nullptr;
  DWORD m_dwRestartManagerSupportFlags = 0;

 private:
  CString appName_;
  CString registryKey_;
  bool explicitName_ = false;
};

// The one application object, or null before it is constructed.
CWinApp* AfxGetApp();

// The framework's entry point: sets up the windowing system from the command line, calls
// the application object's InitInstance and then ExitInstance, and returns the process's
// exit status.
int AfxWinMain(int argc, char** argv);

// Start-up calls of the Windows framework that have nothing to do here. They keep their
// results: TRUE for the common controls, nothing for the control container.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init);
void AfxEnableControlContainer(void* site = nullptr);

// The Windows framework's shell manager; nothing uses it here.
class CShellManager {
 public:
  CShellManager() = default;
};
