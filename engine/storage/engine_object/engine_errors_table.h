// The table of engine error codes: constant name, the context fields that fill the message, and the
// message format.
//
// The table is constant data, safe to read from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace kura {

// A field of the error context that fills one placeholder of a message format.
enum class TErrorField : uint8_t {
  Server,
  User,
  Database,
  Table,
  Field,
  Index,
  Message,
  Procedure,
  Event,
  Line,
  Column,
  SystemCode,  // the captured system error code
  SessionId,
};

// One code of the table. The format holds only "%s" (a text field) and "%u" (a number field)
// placeholders, one per entry of fields, in order.
struct TErrorTableEntry {
  static constexpr size_t kMaxFields = 4;

  uint16_t code;
  const char* name;  // the constant name, "" for a code that has none
  std::array<TErrorField, kMaxFields> fields;
  uint8_t fieldCount;
  const char* format;  // nullptr for a code without a message of its own
};

// Every code of the table, in ascending order of code.
std::span<const TErrorTableEntry> ErrorTable();

// The entry of a code, or nullptr when the code is not in the table.
const TErrorTableEntry* FindErrorEntry(uint16_t code);

}  // namespace kura
