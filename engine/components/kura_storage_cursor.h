// The storage engine's cursor for the component files that also use the dataset framework.
//
// The storage engine names its BLOB open modes bmRead, bmReadWrite and bmRecord, as the framework
// names its BLOB stream modes; both are plain enumerations of namespace kura, so one file cannot
// see both. Here the storage's names are hidden behind other spellings while its headers are
// read; component code passes the open modes as the numbers below and never names the storage's
// enumerators. Files that use both include this header instead of data_cursor.h.
#pragma once

#include <cstdint>

// The framework's enumerations first, so that the renaming below never reaches them.
#include "platform/dataset/db_types.h"

#define bmRead kuraStorageBlobOpenRead
#define bmReadWrite kuraStorageBlobOpenReadWrite
#define bmRecord kuraStorageBlobOpenRecord
#include "engine/storage/cursor/data_cursor.h"
#undef bmRead
#undef bmReadWrite
#undef bmRecord

namespace kura {

// The open modes of TDataCursor::OpenBlob as numbers.
inline constexpr uint8_t kBlobOpenRead = 1;
inline constexpr uint8_t kBlobOpenReadWrite = 2;

}  // namespace kura
