// The kinds of SQL statement, chosen by a statement's first words. The numbers travel in the
// remote prepare reply and in the SQL trigger hook.
#pragma once

#include <cstdint>

namespace kura {

using TStatementKind = uint8_t;
inline constexpr TStatementKind skNone = 0;  // before a parse
inline constexpr TStatementKind skSelect = 1;
inline constexpr TStatementKind skInsert = 2;
inline constexpr TStatementKind skUpdate = 3;
inline constexpr TStatementKind skDelete = 4;
inline constexpr TStatementKind skCreateTable = 5;
inline constexpr TStatementKind skAlterTable = 6;
inline constexpr TStatementKind skEmptyTable = 7;
inline constexpr TStatementKind skOptimizeTable = 8;
inline constexpr TStatementKind skExportTable = 9;
inline constexpr TStatementKind skImportTable = 10;
inline constexpr TStatementKind skVerifyTable = 11;
inline constexpr TStatementKind skRepairTable = 12;
inline constexpr TStatementKind skUpgradeTable = 13;
inline constexpr TStatementKind skDropTable = 14;
inline constexpr TStatementKind skRenameTable = 15;
inline constexpr TStatementKind skCreateIndex = 16;
inline constexpr TStatementKind skDropIndex = 17;
inline constexpr TStatementKind skStartTransaction = 18;
inline constexpr TStatementKind skRollback = 19;
inline constexpr TStatementKind skCommit = 20;
// No statement text produces these two; they complete the numbering.
inline constexpr TStatementKind skBackup = 21;
inline constexpr TStatementKind skRestore = 22;

// What a query is inside its statement.
inline constexpr uint8_t sqkStatement = 0;
inline constexpr uint8_t sqkInsertSelect = 1;  // the SELECT of INSERT ... SELECT
inline constexpr uint8_t sqkIn = 2;            // IN (SELECT ...)

// The set operation of a merge query.
inline constexpr uint8_t soNone = 0;
inline constexpr uint8_t soUnion = 1;
inline constexpr uint8_t soUnionAll = 2;
inline constexpr uint8_t soIntersect = 3;
inline constexpr uint8_t soIntersectAll = 4;
inline constexpr uint8_t soExcept = 5;
inline constexpr uint8_t soExceptAll = 6;

// Join types of a written JOIN clause.
inline constexpr uint8_t jtCartesian = 0;
inline constexpr uint8_t jtInner = 1;
inline constexpr uint8_t jtLeftOuter = 2;
inline constexpr uint8_t jtRightOuter = 3;

// Aggregate kinds of a result field.
inline constexpr uint8_t akNone = 0;
inline constexpr uint8_t akSum = 1;
inline constexpr uint8_t akRunSum = 2;
inline constexpr uint8_t akMin = 3;
inline constexpr uint8_t akMax = 4;
inline constexpr uint8_t akAvg = 5;
inline constexpr uint8_t akStdDev = 6;
inline constexpr uint8_t akCount = 8;
inline constexpr uint8_t akList = 9;

}  // namespace kura
