// The status callback a download hands to the URL download service: it shows the transfer's
// progress in the main dialog's bar and percent label.
#pragma once

#include "platform/net/url_download.h"

class CTarvelloDlg;

// Lives on the downloading thread's stack for the length of one download. It is never
// reference counted and never handed out through QueryInterface, so AddRef and Release do
// nothing. Every method may run on any thread: the controls are reached by messages, which
// the platform carries to the user-interface thread.
class CBindCallback : public IBindStatusCallback {
 public:
  explicit CBindCallback(CTarvelloDlg* dialog);

  // E_NOTIMPL; `object` is not written.
  HRESULT QueryInterface(REFIID riid, void** object) override;
  // 0; nothing is counted.
  ULONG AddRef() override;
  ULONG Release() override;

  // E_NOTIMPL; nothing is written through any argument.
  HRESULT OnStartBinding(DWORD reserved, IBinding* binding) override;
  HRESULT GetPriority(LONG* priority) override;
  HRESULT OnLowResource(DWORD reserved) override;

  // Whatever the status code: sets the bar's range to 0..(int)progressMax and its position
  // to progress (the bar applies its own clamping: an empty or inverted range shows 0), then
  // writes "N%" to the percent label, N being progress * 100 / progressMax truncated. The
  // label keeps its text when progressMax is 0 or N does not fit a positive 32-bit int.
  // A control (or the whole dialog window) that is gone is skipped. Always S_OK.
  HRESULT OnProgress(ULONG progress, ULONG progressMax, ULONG statusCode, LPCWSTR statusText) override;

  // E_NOTIMPL; nothing is written through any argument.
  HRESULT OnStopBinding(HRESULT result, LPCWSTR error) override;
  HRESULT GetBindInfo(DWORD* bindFlags, BINDINFO* bindInfo) override;
  HRESULT OnDataAvailable(DWORD flags, DWORD size, FORMATETC* format, STGMEDIUM* medium) override;
  HRESULT OnObjectAvailable(REFIID riid, IUnknown* object) override;

  virtual ~CBindCallback();

  // The dialog whose controls show the progress; not owned, must outlive the callback.
  CTarvelloDlg* dialog;
};
