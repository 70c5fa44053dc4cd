// Numbers of the statement requests of the remote protocol, shared by the client's statement
// handle and the database server: request codes, the server versions from which items change,
// and the callback kind a statement adds to those of cursors.
//
// Constant data only: safe from any thread.
#pragma once

#include <cstdint>

namespace kura {

inline constexpr uint16_t REQUEST_CREATESTMT = 790;
inline constexpr uint16_t REQUEST_PREPARESTMT = 800;
inline constexpr uint16_t REQUEST_EXECUTESTMT = 810;
inline constexpr uint16_t REQUEST_FREESTMT = 820;

// Server versions: the table name of a non-SELECT prepare (from), the parameter count of a
// prepare (strictly above), line and column of a prepare (from), the plan and the wanted
// callbacks of an execute (from), the database handle of a live result (from).
inline constexpr int64_t kVersionStatementTableName = 40100;
inline constexpr int64_t kVersionStatementParamCountAbove = 40300;
inline constexpr int64_t kVersionStatementPosition = 40900;
inline constexpr int64_t kVersionStatementPlan = 41100;
inline constexpr int64_t kVersionLiveResultDatabase = 42400;

// Query progress of a statement: [2] percent, [1] abort; answer: [1] abort.
inline constexpr uint16_t kCallbackQueryProgress = 3;

// The name of the database that holds a remote statement's canned result sets.
inline constexpr const char* kRemoteQueryDatabase = "Remote_Query";

// The largest SQL text, parameter count and parameter value a statement request carries.
inline constexpr uint32_t kMaxStatementTextLength = 16 * 1024 * 1024;
inline constexpr uint32_t kMaxStatementParams = 1024;

}  // namespace kura
