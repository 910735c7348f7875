#include "download/progress_callback.h"

#include "app/tarvello_dlg.h"

CBindCallback::CBindCallback(CTarvelloDlg* owner) : dialog(owner) {}

CBindCallback::~CBindCallback() = default;

HRESULT CBindCallback::QueryInterface(REFIID /*riid*/, void** /*object*/) { return E_NOTIMPL; }

ULONG CBindCallback::AddRef() { return 0; }

ULONG CBindCallback::Release() { return 0; }

HRESULT CBindCallback::OnStartBinding(DWORD /*reserved*/, IBinding* /*binding*/) { return E_NOTIMPL; }

HRESULT CBindCallback::GetPriority(LONG* /*priority*/) { return E_NOTIMPL; }

HRESULT CBindCallback::OnLowResource(DWORD /*reserved*/) { return E_NOTIMPL; }

HRESULT CBindCallback::OnProgress(ULONG progress, ULONG progressMax, ULONG /*statusCode*/,
                                  LPCWSTR /*statusText*/) {
  // GetDlgItem answers null once the dialog's window is gone (the user closed it while the
  // worker was downloading); the controls are then simply not updated. The messages of one
  // notification go to the window as one group.
  MessageCall calls[3] = {};
  std::size_t count = 0;
  if (CWnd* bar = dialog->GetDlgItem(IDC_PROGRESS_BAR)) {
    // The bar takes its bounds as signed ints: a total of 2^31 bytes or more wraps to a
    // negative high bound, which the bar shows as an empty range.
    calls[count++] = {bar->m_hWnd, PBM_SETRANGE32, 0, static_cast<int>(progressMax), 0};
    calls[count++] = {bar->m_hWnd, PBM_SETPOS, static_cast<WPARAM>(progress), 0, 0};
  }

  // An unknown total (0) gives no percentage. Done in double so that progress * 100 cannot
  // overflow; a ratio too large for an int (progress far beyond the total) is not shown
  // rather than converted with undefined behaviour.
  CString text;
  if (progressMax != 0) {
    const double percent = static_cast<double>(progress) * 100.0 / static_cast<double>(progressMax);
    if (percent < 2147483648.0) {
      text.Format(u"%d%%", static_cast<int>(percent));
      if (CWnd* label = dialog->GetDlgItem(IDC_PERCENT_LABEL))
        calls[count++] = {label->m_hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.GetString()), 0};
    }
  }
  SendMessages(calls, count);
  return S_OK;
}

HRESULT CBindCallback::OnStopBinding(HRESULT /*result*/, LPCWSTR /*error*/) { return E_NOTIMPL; }

HRESULT CBindCallback::GetBindInfo(DWORD* /*bindFlags*/, BINDINFO* /*bindInfo*/) { return E_NOTIMPL; }

HRESULT CBindCallback::OnDataAvailable(DWORD /*flags*/, DWORD /*size*/, FORMATETC* /*format*/,
                                       STGMEDIUM* /*medium*/) {
  return E_NOTIMPL;
}

HRESULT CBindCallback::OnObjectAvailable(REFIID /*riid*/, IUnknown* /*object*/) { return E_NOTIMPL; }
