// Message texts, constant names and codes of engine errors.
//
// Plain functions over the constant error table: safe to call from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "engine/library/engine_error.h"

namespace kura {

// The longest message text, in bytes, that an engine error carries.
inline constexpr size_t kMaxErrorMessageLength = 254;

// The text of a code that has no message of its own.
inline constexpr const char* kUnknownErrorText = "An unknown error occurred";

// Returns the message of code filled with the fields of context that the error table names for it,
// in order. Empty names are printed as empty ("the table ''"). A code without a message (not in the
// table, or 0 and 11284) gives kUnknownErrorText. The result is cut to kMaxErrorMessageLength
// bytes, never inside a UTF-8 character.
std::string FormatErrorMessage(uint16_t code, const TErrorContext& context);

// Returns the constant name of code ("KURA_BOF"), or "" for a code without a name.
std::string ErrorName(uint16_t code);

// Returns the engine error code of an engine exception, KURA_OSUNKNOWN (11047) for any other.
uint16_t ErrorCodeOf(const std::exception& error);

}  // namespace kura
