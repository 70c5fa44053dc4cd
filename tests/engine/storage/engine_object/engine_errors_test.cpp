/*
 * Checks the error table, the names and message texts looked up in it by code, and the mapping
 * from an exception back to a code. A message is a template filled from the fields of a
 * TErrorContext, so most tests build a context, format it and compare the whole text. Codes
 * without a name give an empty string, and codes without a message give one default sentence.
 */
#include "engine/storage/engine_object/engine_errors.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "engine/library/engine_error_codes.h"
#include "engine/storage/engine_object/engine_errors_table.h"

namespace kura {
namespace {

// A context where every field has its own recognisable value.
TErrorContext fullContext() {
  // Because the values differ, a template that takes the wrong field shows the wrong word. For
  // example, code 11303 prints 'usr' as the procedure user and 'proc' as the database.
  TErrorContext c;
  c.osErrorCode = 11047;
  c.socketErrorCode = 10054;
  c.serverName = "srv";
  c.userName = "usr";
  c.databaseName = "db";
  c.tableName = "tbl";
  c.fieldName = "fld";
  c.indexName = "idx";
  c.message = "msg";
  c.procedureName = "proc";
  c.eventName = "evt";
  c.line = 3;
  c.column = 7;
  c.sessionId = 42;
  return c;
}

TEST(EngineErrors, TableHoldsEveryCodeWithItsName) {
  // Adding or removing a table entry means changing this count too.
  EXPECT_EQ(ErrorTable().size(), 116u);
  std::set<uint16_t> unnamed;
  for (const TErrorTableEntry& e : ErrorTable()) {
    if (e.name[0] == '\0') unnamed.insert(e.code);
  }
  // The set must match exactly, so giving one of these codes a name, or adding another nameless
  // one, fails here.
  EXPECT_EQ(unnamed, (std::set<uint16_t>{10243, 11299, 11300, 11301, 11302, 11303, 11304, 11305,
                                         11306, 11307, 11315, 11316}));

  const struct {
    uint16_t code;
    const char* name;
  } names[] = {{0, "KURA_NONE"},
               {8705, "KURA_BOF"},
               {9729, "KURA_KEYVIOL"},
               {11010, "KURA_OSENOENT"},
               {11047, "KURA_OSUNKNOWN"},
               {11284, "KURA_REMOTECALLBACK"},
               {11949, "KURA_SQLPARSE"},
               {15878, "KURA_CANNOTLOADLDDRV"},
               {10243, ""},
               {11315, ""},
               {1, ""},
               {65535, ""}};
  // 1 and 65535 have no table entry and give the same empty name as 10243, which has one. An empty
  // name therefore does not prove that a code is unknown.
  for (const auto& n : names) EXPECT_EQ(ErrorName(n.code), n.name) << n.code;
}

TEST(EngineErrors, MessagesAreFilledWithTheirContextFields) {
  const struct {
    uint16_t code;
    const char* text;
  } cases[] = {
      {8705, "Beginning of table 'tbl' unexpectedly encountered"},
      {8961, "Header information corrupt in the table 'tbl'"},
      {9480, "The database 'db' is full and cannot contain any more tables"},
      {9729, "Duplicate key found in the index 'idx' of the table 'tbl'"},
      {9732, "A value must be provided for the field 'fld' in the table 'tbl'"},
      {10023, "Invalid field number 'fld' specified in the index 'idx' for the table 'tbl'"},
      {10051, "Filter error for the table 'tbl' - msg at line 3, column 7"},
      {10221, "Cannot read lock the lock file for the database 'db'"},
      {10243, "Cannot lock the session (ID: 42)"},
      {11013, "Access denied to table or backup file 'tbl'"},
      {11016, "There is insufficient operating system memory available for the current operation"},
      {11047,
       "An unknown operating system error 11047 occurred with the table or backup file 'tbl'"},
      {11279,
       "An unknown error ('msg') occurred with the connection to the database server at "
       "'srv', please check the server log"},
      {11288,
       "The user 'usr' is not authorized to perform this operation with the database 'db' "
       "on the database server at 'srv'"},
      {11303,
       "The procedure user 'usr' does not exist for the database 'proc' on the database "
       "server at 'srv'"},
      {11307, "The event 'evt' already exists on the database server at 'srv'"},
      {11309, "An error occurred during the import into the table 'tbl' - msg"},  // no line/column
      {11315, "An error occurred during a transaction trigger on the database 'db' - msg"},
      {11316, "An error occurred during an SQL trigger on the database 'db' - msg"},
      {11949, "SQL parsing error - msg at line 3, column 7"},
      {12292, "Invalid field 'fld' specified for the index 'idx' in the table 'tbl'"},
      {15002, "Error uncompressing data"},
      {15878, "The locale support for the table 'tbl' is not available or installed"},
  };
  const TErrorContext context = fullContext();
  for (const auto& c : cases) EXPECT_EQ(FormatErrorMessage(c.code, context), c.text) << c.code;
}

TEST(EngineErrors, EmptyAndOddNamesArePrintedAsTheyAre) {
  TErrorContext context;
  EXPECT_EQ(FormatErrorMessage(KURA_BOF, context),
            "Beginning of table '' unexpectedly encountered");
  // Inserted text must not be scanned again for placeholders, or this name would swallow the
  // values meant for later ones.
  context.tableName = "100%s%u";  // placeholders inside a name are plain text
  context.line = -1;              // numbers print unsigned
  // The empty message leaves two spaces after the dash, and -1 wraps to 4294967295 as a 32-bit
  // unsigned number.
  EXPECT_EQ(FormatErrorMessage(KURA_INVALIDFILTER, context),
            "Filter error for the table '100%s%u' -  at line 4294967295, column 0");
}

TEST(EngineErrors, CodesWithoutMessageGiveTheDefaultText) {
  // 0 and 11284 have names in the table but no message, while 1 and 65535 are not in it at all.
  // Both kinds end in the same text.
  for (uint16_t code : {0, 11284, 1, 8704, 65535}) {
    EXPECT_EQ(FormatErrorMessage(code, fullContext()), "An unknown error occurred") << code;
  }
}

TEST(EngineErrors, LongMessagesAreCutAt254BytesOnACharacterBoundary) {
  TErrorContext context;
  context.message = std::string(300, 'x');
  std::string text = FormatErrorMessage(KURA_SQLEXEC, context);
  // The fixed part "SQL execution error - " takes 22 bytes, so 232 of the 300 characters remain.
  EXPECT_EQ(text, "SQL execution error - " + std::string(254 - 22, 'x'));

  // "あ" is three bytes; the cut must not split it.
  context.message = std::string(231, 'x') + "あい";  // 22 + 231 = 253: "あ" would end at 256
  text = FormatErrorMessage(KURA_SQLEXEC, context);
  // The result is 253 bytes long: the one byte still free stays unused, because a third of a
  // character would be invalid UTF-8.
  EXPECT_EQ(text, "SQL execution error - " + std::string(231, 'x'));
}

TEST(EngineErrors, ErrorCodeOfTellsEngineErrorsFromOthers) {
  TErrorContext context;
  context.errorCode = KURA_KEYORRECDELETED;
  // The code comes from the context stored in the exception, not from its text.
  EXPECT_EQ(ErrorCodeOf(EKuraEngineError(context, "text")), KURA_KEYORRECDELETED);
  // Anything that is not an engine error maps to 11047, the unknown operating system error. Even
  // bad_alloc does, although 11016 has a message about insufficient memory.
  EXPECT_EQ(ErrorCodeOf(std::runtime_error("other")), 11047);
  EXPECT_EQ(ErrorCodeOf(std::bad_alloc()), 11047);
}

}  // namespace
}  // namespace kura
