// Values between expression tokens and the fields of a result record.
//
// Thread-safety: none.
#pragma once

#include <cstdint>
#include <string>

#include "engine/library/exp_token.h"

namespace kura {

class TDataCursor;

// Stores token into field of record of cursor: NULL as NULL; a BLOB field takes the value's
// bytes (a String or memo without its terminating zero) through an open copy of the BLOB; a String
// is cut to the field's size with its terminator kept; any other value converted to the field's
// type. Raises 11950 through the cursor's database when a value cannot be converted.
void StoreResultValue(TDataCursor& cursor, int16_t field, uint8_t* record, const TExpToken& token);

// The value of field of record as the bytes that tell equal values apart: the null flag, then the
// value (a String up to its terminator, a BLOB by its contents).
std::string ResultValueImage(TDataCursor& cursor, int16_t field, uint8_t* record);
// The same image appended to image.
void AppendResultValueImage(TDataCursor& cursor, int16_t field, uint8_t* record,
                            std::string& image);

}  // namespace kura
