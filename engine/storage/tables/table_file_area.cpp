#include "engine/storage/tables/table_file_area.h"

#include <vector>

namespace kura {

void ReadFileArea(TEngineFile& file, int64_t offset, uint8_t* bytes, size_t size,
                  TTableCipher* cipher) {
  if (size == 0) return;
  // One positioned read: the file pointer, shared by every opener of the file, is not moved.
  file.ReadBufferAt(offset, bytes, static_cast<int64_t>(size));
  if (cipher != nullptr) cipher->DecryptBuffer(bytes, size);
}

void WriteFileArea(TEngineFile& file, int64_t offset, const uint8_t* bytes, size_t size,
                   TTableCipher* cipher) {
  if (size == 0) return;
  std::vector<uint8_t> copy;
  if (cipher != nullptr) {
    copy.assign(bytes, bytes + size);
    cipher->EncryptBuffer(copy.data(), size);
    bytes = copy.data();
  }
  file.WriteBufferAt(offset, bytes, static_cast<int64_t>(size));
}

}  // namespace kura
