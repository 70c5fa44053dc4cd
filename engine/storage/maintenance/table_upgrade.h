// The parts of the table upgrade (TDataCursor::UpgradeTable, table_upgrade.cpp) that work on the
// bytes of older tables alone: their field descriptors and their value texts.
//
// Thread-safety: pure functions on the caller's values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/library/engine_types.h"
#include "engine/storage/tables/field_descriptor.h"

namespace kura {

// Where an older record holds a field: the offset of its has-value byte, and the scale of an old
// BCD value (an 8-byte packed decimal before version 5).
struct TOlderFieldPlace {
  uint16_t offset = 0;
  uint8_t bcdScale = 0;
};

// An older minimum, maximum or default text in today's words: the keywords (any case) "DATE" of
// a Date, "TIME" of a Time, "NOW", "DATE" and "TIME" of a Timestamp become CURRENT_...; dates,
// times and timestamps that read in the system's formats become the engine's texts (24-hour
// form); Float and BCD texts are read with the system's decimal separator and written as the
// engine writes them (a text that does not read raises the conversion error). Empty texts and
// every other type pass unchanged.
std::string NormaliseValueText(const std::string& text, TEngineDataType type);

// The count field descriptors of version at bytes as descriptors of the current format (numbered
// by position, physical sizes not yet computed), with where each lies in an old record in
// places. A field named "RecordID" or "RecordHash" (any case) gets "_" in front; its old name is
// added to renamed. Before version 5 the value texts pass through NormaliseValueText.
std::vector<TFieldDescriptor> DecodeOlderFieldDescriptors(const uint8_t* bytes, int count,
                                                          uint8_t version,
                                                          std::vector<TOlderFieldPlace>& places,
                                                          std::vector<std::string>& renamed);

}  // namespace kura
