// Modal dialogs built from templates held as data.
#pragma once

#include <memory>

#include "platform/ui/dialog_template.h"
#include "platform/core/message_map.h"
#include "platform/ui/window.h"

class CDataExchange {
 public:
  CDataExchange(CWnd* dialog, BOOL saveAndValidate) : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}
  CWnd* m_pDlgWnd;
  BOOL m_bSaveAndValidate;
};

// Binds `control` to the dialog's child with this id. Defined by the shared window code.
void DDX_Control(CDataExchange* exchange, int id, CWnd& control);

// The window backend's native state of one dialog's window (platform/ui/window_backend.h),
// freed with DestroyBackendDialog.
struct BackendDialog;
struct BackendDialogDeleter {
  void operator()(BackendDialog* window) const;
};
using BackendDialogPtr = std::unique_ptr<BackendDialog, BackendDialogDeleter>;

// Defined whole by the shared window code (dialog.cpp), on the backend's dialog primitives
// (platform/ui/window_backend.h) and on messages.
class CDialog : public CWnd {
 public:
  // Records the template and the parent; makes no window.
  CDialog(UINT templateId, CWnd* parent);
  // Destroys the window, as DestroyWindow.
  ~CDialog() override;

  // Creates the window from the template, shows it and runs a loop that serves queued
  // calls and requested stops until EndDialog or until the window is destroyed; then
  // destroys it and returns the code passed to EndDialog, or -1 when the window could not
  // be created.
  virtual INT_PTR DoModal();
  // Records `result` and hides the window, which ends DoModal's loop; the window itself
  // goes with DestroyWindow.
  void EndDialog(int result);

  // Makes the window from the template and initialises it without running a loop of its
  // own (a modeless dialog); the window shows once the caller's loop runs. FALSE when the
  // window could not be made. DestroyWindow destroys it again.
  BOOL Create();
  // Forgets the main window and releases the handles of the dialog and its controls before
  // their native windows go, so a call waiting on another thread completes with 0. Nothing
  // without a window.
  void DestroyWindow();

  // Converts a rectangle from dialog units of this dialog's font to pixels, as its window
  // was made; without a window (before it is made, after it is destroyed) the rectangle
  // stays as it is, as every operation on a window that does not exist does nothing.
  void MapDialogRect(RECT* rect) const;

  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();
  virtual void DoDataExchange(CDataExchange* exchange);
  BOOL UpdateData(BOOL saveAndValidate = TRUE);

  UINT TemplateId() const { return templateId_; }

 protected:
  virtual void OnPaint();
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  // Makes the window and runs WM_INITDIALOG; false when there is no such template, a window
  // exists already or the backend could not make it.
  bool CreateFromTemplate();

  UINT templateId_;
  CWnd* parent_;
  int modalResult_ = -1;
  // Set by EndDialog; cleared when a window is made.
  bool ended_ = false;
  // From CreateFromTemplate to DestroyWindow.
  BackendDialogPtr window_;
};

class CDialogEx : public CDialog {
 public:
  using CDialog::CDialog;
};
