// What both transports of the download service share: a whole download is the body into a
// card file, then that file put in place; a caller's own stop of a download.
#include "platform/net/url_download.h"

#include <memory>

#include "platform/files/card_file.h"
#include "platform/net/download_limits.h"

HRESULT URLDownloadToFileW(IUnknown* caller, LPCWSTR url, LPCWSTR localPath, DWORD reserved,
                           IBindStatusCallback* callback) {
  if (caller != nullptr || reserved != 0 || url == nullptr || localPath == nullptr) return E_INVALIDARG;
  std::unique_ptr<CardFile> file;
  HRESULT result = URLDownloadToCardFile(url, localPath, callback, &file);
  if (result < 0) return result;
  result = file->Commit();
  if (result < 0) return result;
  if (callback != nullptr) {
    const std::size_t size = file->Size();
    const ULONG shown = size >= 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<ULONG>(size);
    (void)callback->OnProgress(shown, shown, BINDSTATUS_ENDDOWNLOADDATA, nullptr);
  }
  return S_OK;
}

HRESULT URLDownloadToScratchFile(LPCWSTR url, LPCWSTR localPath) {
  if (url == nullptr || localPath == nullptr) return E_INVALIDARG;
  std::unique_ptr<CardFile> file;
  HRESULT result = URLDownloadToCardFile(url, localPath, nullptr, &file);
  if (result < 0) return result;
  return file->Commit(CardFile::Durability::NotFlushed);
}

HRESULT URLDownloadToCardFile(LPCWSTR url, LPCWSTR localPath, IBindStatusCallback* callback,
                              std::unique_ptr<CardFile>* file, const DownloadStop& stop) {
  if (stop.Requested()) return E_ABORT;
  // Both transports ask ShouldStop at every step, before a connection and a head too.
  const download::ThreadStopScope scope(&stop);
  return URLDownloadToCardFile(url, localPath, callback, file);
}
