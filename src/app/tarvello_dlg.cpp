#include "app/tarvello_dlg.h"

#include "app/update_host.h"
#include "platform/process/app.h"
#include "platform/process/resource.h"

namespace {

// Pixels by which the data-update group moves right: the firmware group beside it is
// hidden, and the data group takes the middle of the window.
constexpr int kDataGroupShift = 110;

// Moves a child control by `dx` pixels to the right, keeping its size.
void ShiftRight(CWnd* dialog, int id, int dx) {
  CWnd* control = dialog->GetDlgItem(id);
  if (control == nullptr) return;
  RECT rect;
  control->GetWindowRect(&rect);
  dialog->ScreenToClient(&rect);
  rect.left += dx;
  rect.right += dx;
  control->MoveWindow(&rect, TRUE);
}

}  // namespace

CTarvelloDlg::CTarvelloDlg(CWnd* parent) : CDialogEx(IDD_TARVELLO_DIALOG, parent) {
  icon = LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDR_MAINFRAME));
}

CTarvelloDlg::~CTarvelloDlg() {
  // A run may still be under way when the dialog goes. Its window goes first: every message
  // the worker sends from then on returns at once, its box is not shown, and its transfer
  // stops. The worker is waited for before any member it uses is destroyed.
  DestroyWindow();
  AfxWaitForThread(workerThread);
  configFile.Close();
  deviceFile.Close();
}

const MessageMap* CTarvelloDlg::GetMessageMap() const {
  static constexpr MessageMapEntry kEntries[] = {
      {WM_PAINT, 0, 0, &VoidHandler<CTarvelloDlg, &CTarvelloDlg::OnPaint>},
      {WM_QUERYDRAGICON, 0, 0, &ResultHandler<CTarvelloDlg, HCURSOR, &CTarvelloDlg::OnQueryDragIcon>},
      {WM_COMMAND, BN_CLICKED, IDC_DATA_BUTTON, &VoidHandler<CTarvelloDlg, &CTarvelloDlg::OnDataDownload>},
      {WM_COMMAND, BN_CLICKED, IDC_FIRMWARE_BUTTON, &VoidHandler<CTarvelloDlg, &CTarvelloDlg::OnFirmwareDownload>},
  };
  static const MessageMap kMap{CDialogEx::GetThisMessageMap(), kEntries, std::size(kEntries)};
  return &kMap;
}

void CTarvelloDlg::DoDataExchange(CDataExchange* exchange) {
  CDialogEx::DoDataExchange(exchange);
  DDX_Control(exchange, IDC_LOG_EDIT, logEdit);
  DDX_Control(exchange, IDC_DATA_BUTTON, dataButton);
  DDX_Control(exchange, IDC_FIRMWARE_BUTTON, firmwareButton);
  DDX_Control(exchange, IDC_PROGRESS_BAR, progressBar);
}

BOOL CTarvelloDlg::OnInitDialog() {
  CDialogEx::OnInitDialog();

  SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));

  region = u"TW";
  regionBegin = u"<TW>";
  regionEnd = u"</TW>";

  GetDlgItem(IDC_DATA_BUTTON)->SetWindowText(u"開始下載");
  GetDlgItem(IDC_FIRMWARE_BUTTON)->SetWindowText(u"開始下載");
  GetDlgItem(IDC_DATA_GROUP)->SetWindowText(u"數據下載");
  GetDlgItem(IDC_FIRMWARE_GROUP)->SetWindowText(u"程序下載");

  serverUrl = ServerBaseUrl();
  dataConfigName = u"edog_config.ini";
  firmwareConfigName = u"edog_firmware.ini";

  ShiftRight(this, IDC_DATA_GROUP, kDataGroupShift);
  ShiftRight(this, IDC_DATA_BUTTON, kDataGroupShift);

  GetDlgItem(IDC_FIRMWARE_BUTTON)->ShowWindow(SW_HIDE);
  GetDlgItem(IDC_FIRMWARE_GROUP)->ShowWindow(SW_HIDE);

  // The build date in the compiler's form, "Feb 25 2015".
  CWnd* mainWindow = AfxGetApp() != nullptr && AfxGetApp()->m_pMainWnd != nullptr ? AfxGetApp()->m_pMainWnd : this;
  mainWindow->SetWindowText(CString(u"Updater Ver.") + FromUtf8(__DATE__));

  return TRUE;
}

void CTarvelloDlg::OnPaint() {
  if (IsIconic()) {
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
    int iconWidth = GetSystemMetrics(SM_CXICON);
    int iconHeight = GetSystemMetrics(SM_CYICON);
    RECT rect;
    GetClientRect(&rect);
    int x = (rect.right - rect.left - iconWidth + 1) / 2;
    int y = (rect.bottom - rect.top - iconHeight + 1) / 2;
    dc.DrawIcon(x, y, icon);
  } else {
    CDialogEx::OnPaint();
  }
}

HCURSOR CTarvelloDlg::OnQueryDragIcon() { return static_cast<HCURSOR>(icon); }
