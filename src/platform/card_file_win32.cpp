// Placeholder until the Windows card writer lands: nothing is written.
#include "platform/card_file.h"

struct CardFile::Native {};

CardFile::CardFile() = default;
CardFile::~CardFile() = default;
HRESULT CardFile::Create(const CString&) { return STG_E_WRITEFAULT; }
HRESULT CardFile::Write(const char*, std::size_t) { return STG_E_WRITEFAULT; }
HRESULT CardFile::Commit(Durability) { return STG_E_WRITEFAULT; }
void CardFile::CommitBatch(CardFile* const*, std::size_t count, HRESULT* results) {
  for (std::size_t i = 0; i < count; ++i) results[i] = STG_E_WRITEFAULT;
}
std::size_t CardFile::Size() const { return 0; }
