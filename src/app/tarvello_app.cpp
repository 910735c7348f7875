#include "app/tarvello_app.h"

#include <memory>

#include "app/resources.h"
#include "app/tarvello_dlg.h"
#include "platform/process/stop_signals.h"

CTarvelloApp theApp;

CTarvelloApp::CTarvelloApp() {
  m_dwRestartManagerSupportFlags = AFX_RESTART_MANAGER_SUPPORT_RESTART;
  AfxSetResourceHandle(&TarvelloResources());
}

CTarvelloApp::~CTarvelloApp() = default;

const MessageMap* CTarvelloApp::GetMessageMap() const {
  static constexpr MessageMapEntry kEntries[] = {
      {WM_COMMAND, 0, ID_HELP, &VoidHandler<CWinApp, &CWinApp::OnHelp>},
  };
  static const MessageMap kMap{CWinApp::GetThisMessageMap(), kEntries, std::size(kEntries)};
  return &kMap;
}

BOOL CTarvelloApp::InitInstance() {
  INITCOMMONCONTROLSEX init;
  init.dwSize = sizeof(init);
  init.dwICC = ICC_WIN95_CLASSES;
  (void)InitCommonControlsEx(&init);

  CWinApp::InitInstance();
  AfxEnableControlContainer();

  // Nothing uses the shell manager; it lives for the dialog's lifetime, as the framework
  // expects of an application that makes one.
  auto shellManager = std::make_unique<CShellManager>();

  SetRegistryKey(u"应用程序向导生成的本地应用程序");

  {
    CTarvelloDlg dialog;
    m_pMainWnd = &dialog;
    // A stop requested before the window opens ends the program before it does; one
    // requested later closes the window as its close box does.
    if (!StopRequested()) (void)dialog.DoModal();
    shellManager.reset();
    m_pMainWnd = nullptr;
  }
  // No loop of the framework's own follows: the process ends when the dialog has closed.
  return FALSE;
}
