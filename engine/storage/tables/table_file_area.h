// Reading and writing a fixed area of a table file (a header, a descriptor area) as one buffer,
// in one positioned read or write, deciphered after reading and enciphered
// (in a copy) before writing when the table has a cipher.
#pragma once

#include <cstddef>
#include <cstdint>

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

}  // namespace kura
