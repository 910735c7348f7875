// The start of a download, the same for both systems: URLDownloadToCardFile checks its
// arguments, builds the request URL, keeps a second download off the thread and creates
// the card file, then hands over to the system's transport (transport.h).
#include <memory>
#include <string>

#include "platform/core/cstring.h"
#include "platform/core/ui_thread.h"
#include "platform/files/card_file.h"
#include "platform/net/request_url.h"
#include "platform/net/transport.h"
#include "platform/net/url_download.h"

namespace {

// The download running on this thread, if any: a second one started from its callback
// would reenter the thread's transport in the middle of an operation.
thread_local bool t_busy = false;

}  // namespace

HRESULT URLDownloadToCardFile(LPCWSTR url, LPCWSTR localPath, IBindStatusCallback* callback,
                              std::unique_ptr<CardFile>* file) {
  if (url == nullptr || localPath == nullptr || file == nullptr) return E_INVALIDARG;
  HWND owner = MainWindowHandle();

  std::string requestUrl;
  HRESULT result = download::BuildRequestUrl(url, &requestUrl);
  if (result < 0) return result;

  if (t_busy) return E_FAIL;
  struct Busy {
    Busy() { t_busy = true; }
    ~Busy() { t_busy = false; }
  } busy;

  auto card = std::make_unique<CardFile>();
  result = card->Create(CString(localPath));
  if (result < 0) return result;
  result = download::RunTransfer(requestUrl, owner, callback, card.get());
  if (result < 0) return result;

  *file = std::move(card);
  return S_OK;
}
