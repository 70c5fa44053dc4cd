// Reading and writing a fixed area of a table file (a header, a descriptor area) as one buffer,
// in one positioned read or write, deciphered after reading and enciphered
// (in a copy) before writing when the table has a cipher; and the header write that the data,
// index and BLOB file share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/storage/files/buffered_file.h"
#include "engine/storage/files/engine_file.h"
#include "engine/storage/tables/table_cipher.h"

namespace kura {

// Reads size bytes at offset into bytes, deciphered with cipher unless it is nullptr. Raises 9217
// when the file is shorter.
void ReadFileArea(TEngineFile& file, int64_t offset, uint8_t* bytes, size_t size,
                  TTableCipher* cipher);
// Writes size bytes of bytes at offset, enciphered with cipher unless it is nullptr; bytes itself
// stays as it is. Raises 9218 on failure.
void WriteFileArea(TEngineFile& file, int64_t offset, const uint8_t* bytes, size_t size,
                   TTableCipher* cipher);

// The header write of a table file, whose header struct has changeCount and headerChanged. Unless
// force, nothing when the header is not marked changed (false). Otherwise counts one more change,
// encodes the header with encode(header, bytes) into Size bytes (encode may set what it stamps
// on every write), writes them at the start of file (enciphered with cipher unless it is
// nullptr), tells the file's owner that its table has written, and clears the mark (true).
template <size_t Size, class THeader, class TEncode>
bool WriteTableHeader(TBufferedFile& file, THeader& header, bool force, TTableCipher* cipher,
                      TEncode&& encode) {
  if (!force && header.headerChanged == 0) return false;
  ++header.changeCount;
  uint8_t bytes[Size];
  encode(header, bytes);
  WriteFileArea(file, 0, bytes, Size, cipher);
  if (file.OwnerTable() != nullptr) file.OwnerTable()->MarkWritten();
  header.headerChanged = 0;
  return true;
}

// Marks the header of a table file changed: one more change, written with the next header write,
// and the file's owner told that its table has written.
template <class THeader>
void MarkTableHeaderChanged(TBufferedFile& file, THeader& header) {
  ++header.changeCount;
  header.headerChanged = 1;
  if (file.OwnerTable() != nullptr) file.OwnerTable()->MarkWritten();
}

}  // namespace kura
