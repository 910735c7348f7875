#include "platform/ui/dialog.h"

#include "platform/process/resource.h"
#include "platform/ui/icon.h"
#include "platform/ui/window_backend.h"
#include "platform/ui/window_table.h"

void DDX_Control(CDataExchange* exchange, int id, CWnd& control) {
  control.Attach(::GetDlgItem(exchange->m_pDlgWnd->m_hWnd, id));
}

void BackendDialogDeleter::operator()(BackendDialog* window) const { DestroyBackendDialog(window); }

CDialog::CDialog(UINT templateId, CWnd* parent) : templateId_(templateId), parent_(parent) {}

CDialog::~CDialog() { DestroyWindow(); }

bool CDialog::CreateFromTemplate() {
  const DialogTemplate* t = FindDialogTemplate(templateId_);
  if (t == nullptr || window_ != nullptr) return false;
  ended_ = false;
  if (OpenBackendDialog(*this, *t, parent_ != nullptr ? parent_->m_hWnd : nullptr, window_)) return true;
  // A failure after WM_INITDIALOG leaves handles behind; they go with the window.
  DestroyWindow();
  return false;
}

INT_PTR CDialog::DoModal() {
  if (!CreateFromTemplate()) return -1;
  modalResult_ = -1;
  // The window's handlers may destroy it, which ends the loop as EndDialog would.
  if (window_ != nullptr && !ended_) RunBackendModalLoop(*window_, [this] { return window_ != nullptr && !ended_; });
  INT_PTR result = modalResult_;
  DestroyWindow();
  return result;
}

BOOL CDialog::Create() {
  if (!CreateFromTemplate()) return FALSE;
  if (window_ != nullptr) ShowBackendDialog(*window_);
  return TRUE;
}

void CDialog::DestroyWindow() {
  if (window_ == nullptr) return;
  // Handles die first: a call that another thread is waiting on completes with 0 instead
  // of reaching a window that is about to go.
  ReleaseDialogWindows(m_hWnd);
  window_.reset();
}

void CDialog::EndDialog(int result) {
  modalResult_ = result;
  if (window_ == nullptr) return;
  ended_ = true;
  EndBackendDialog(*window_, result);
}

void CDialog::MapDialogRect(RECT* rect) const {
  // Dialog units are those of the font as the window was made with it; without a window
  // there is nothing to measure.
  if (window_ != nullptr) MapBackendDialogUnits(*window_, rect);
}

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
  CDataExchange exchange(this, saveAndValidate);
  DoDataExchange(&exchange);
  return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

void CDialog::OnOK() { EndDialog(IDOK); }

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::OnPaint() {
  // The dialog's background and controls paint themselves; there is nothing to add.
  CPaintDC dc(this);
}

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      return OnInitDialog();
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        OnOK();
        return 0;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        OnCancel();
        return 0;
      }
      return 0;
    case WM_PAINT:
      OnPaint();
      return 0;
    case WM_QUERYDRAGICON:
      return 0;
    default:
      return CWnd::DefWindowProc(message, wParam, lParam);
  }
}
