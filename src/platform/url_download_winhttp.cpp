// Placeholder until the WinHTTP transport lands.
#include <memory>

#include "platform/card_file.h"
#include "platform/url_download.h"

HRESULT URLDownloadToCardFile(LPCWSTR, LPCWSTR, IBindStatusCallback*, std::unique_ptr<CardFile>*) { return E_FAIL; }
