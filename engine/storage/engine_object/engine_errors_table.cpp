// The engine error table. Each line: code (with its constant name), the context fields that fill
// the placeholders in order, and the message format.
#include "engine/storage/engine_object/engine_errors_table.h"

#include <algorithm>
#include <initializer_list>

#include "engine/library/engine_error_codes.h"

namespace kura {

namespace {

using F = TErrorField;

// Builds one entry; the field list must match the placeholders of the format (checked below).
constexpr TErrorTableEntry entry(uint16_t code, const char* name, std::initializer_list<F> fields,
                                 const char* format) {
  // The field slots start out zeroed and only the first fieldCount of them are filled. Readers
  // must go by fieldCount and not by what the remaining slots hold, as FormatErrorMessage does
  // when it compares nextField with it. Name and format are kept as bare pointers, so they must
  // point to text that lives as long as the table; the string literals used below do.
  TErrorTableEntry result{code, name, {}, static_cast<uint8_t>(fields.size()), format};
  size_t i = 0;
  // The order of the list is kept, because the first field fills the first placeholder, the second
  // field the second, and so on. Since the table is constexpr, this loop runs during compilation,
  // where a write past the end of the fields array is not a constant expression. A list that is
  // too long therefore stops the build and cannot damage memory.
  for (F field : fields) result.fields[i++] = field;
  return result;
}

// Expands to two arguments of entry: the constant's value and its spelling as text, so
// NAMED(KURA_BOF) becomes KURA_BOF, "KURA_BOF". The code and the name that ErrorName returns thus
// cannot drift apart. Entries written with a bare number, such as 10243, pass an empty name by
// hand, and ErrorName then returns an empty string for them just as it does for a code that is not
// in the table.
#define NAMED(constant) constant, #constant

// A new entry must go at its place by code, since FindErrorEntry searches by halving. Fields are
// listed in the order the format uses them, not in a fixed order: KURA_REMOTEUNKNOWN puts Message
// before Server because its text names the error first. For KURA_INVALIDFILTER the four fields
// Table, Message, Line and Column fill '%s', %s, %u and %u in turn. A null format, as for
// KURA_NONE and KURA_REMOTECALLBACK, marks a code that has a name but no message;
// FormatErrorMessage then answers kUnknownErrorText.
constexpr TErrorTableEntry kErrorTable[] = {
    entry(NAMED(KURA_NONE), {}, nullptr),
    entry(NAMED(KURA_BOF), {F::Table}, "Beginning of table '%s' unexpectedly encountered"),
    entry(NAMED(KURA_EOF), {F::Table}, "End of table '%s' unexpectedly encountered"),
    entry(NAMED(KURA_KEYORRECDELETED), {F::Table},
          "Record has been changed or deleted by another user, session, or table cursor in the "
          "table '%s'"),
    entry(NAMED(KURA_NOCURRREC), {F::Table}, "No current record in the table '%s'"),
    entry(NAMED(KURA_RECNOTFOUND), {F::Table}, "Record not found in the table '%s'"),
    entry(NAMED(KURA_ENDOFBLOB), {F::Table},
          "End of BLOB field in the table '%s' reached prematurely"),
    entry(NAMED(KURA_HEADERCORRUPT), {F::Table}, "Header information corrupt in the table '%s'"),
    entry(NAMED(KURA_FILECORRUPT), {F::Table}, "Data record buffers corrupt in the table '%s'"),
    entry(NAMED(KURA_MEMOCORRUPT), {F::Table}, "BLOB block buffers corrupt in the table '%s'"),
    entry(NAMED(KURA_INDEXCORRUPT), {F::Table}, "Index page buffers corrupt in the table '%s'"),
    entry(NAMED(KURA_READERR), {F::Table}, "Error reading from the table or backup file '%s'"),
    entry(NAMED(KURA_WRITEERR), {F::Table}, "Error writing to the table or backup file '%s'"),
    entry(NAMED(KURA_RECTOOBIG), {F::Table}, "Maximum record size exceeded in the table '%s'"),
    entry(NAMED(KURA_TABLEFULL), {F::Table},
          "The table '%s' is full and cannot contain any more data"),
    entry(NAMED(KURA_DATABASEFULL), {F::Database},
          "The database '%s' is full and cannot contain any more tables"),
    entry(NAMED(KURA_INTERNALLIMIT), {F::Table}, "Too many filters defined for the table '%s'"),
    entry(NAMED(KURA_INDEXLIMIT), {F::Table},
          "Maximum or minimum limits on the index page size, the number of indexes, or the number "
          "of fields in an index exceeded in the table '%s'"),
    entry(NAMED(KURA_FLDLIMIT), {F::Table},
          "Maximum or minimum limits on number of fields exceeded in the table '%s'"),
    entry(NAMED(KURA_OPENBLOBLIMIT), {F::Table}, "Too many BLOBs opened in the table '%s'"),
    entry(NAMED(KURA_BLOBLIMIT), {F::Table},
          "Too many BLOB fields or invalid BLOB block size specified for the table '%s'"),
    entry(NAMED(KURA_KEYVIOL), {F::Index, F::Table},
          "Duplicate key found in the index '%s' of the table '%s'"),
    entry(NAMED(KURA_MINVALERR), {F::Field, F::Table},
          "The value for the field '%s' in the table '%s' is below the minimum allowable value"),
    entry(NAMED(KURA_MAXVALERR), {F::Field, F::Table},
          "The value for the field '%s' in the table '%s' is above the maximum allowable value"),
    entry(NAMED(KURA_REQDERR), {F::Field, F::Table},
          "A value must be provided for the field '%s' in the table '%s'"),
    entry(NAMED(KURA_OUTOFRANGE), {F::Field, F::Table},
          "Invalid field number or name '%s' specified for the table '%s'"),
    entry(NAMED(KURA_PRIMARYKEYREDEFINE), {F::Table},
          "A primary index is already defined for the table '%s' and cannot be added again"),
    entry(NAMED(KURA_INVALIDBLOBOFFSET), {F::Table},
          "Invalid BLOB offset into the table '%s' specified"),
    entry(NAMED(KURA_INVALIDFLDTYPE), {F::Field, F::Table},
          "Invalid field definition specified for the field '%s' in the table '%s'"),
    entry(NAMED(KURA_INVALIDVCHKSTRUCT), {F::Field, F::Table},
          "Invalid default expression or min/max constraint specified for the field '%s' in the "
          "table '%s'"),
    entry(NAMED(KURA_INDEXNAMEREQUIRED), {F::Table},
          "The secondary index name is missing or not specified for the table '%s'"),
    entry(NAMED(KURA_INVALIDPASSWORD), {F::Table},
          "Password provided for the table '%s' is invalid"),
    entry(NAMED(KURA_INVALIDINDEXNAME), {F::Index, F::Table},
          "Invalid secondary index name '%s' specified for the table '%s'"),
    entry(NAMED(KURA_INVALIDIDXDESC), {F::Field, F::Index, F::Table},
          "Invalid field number '%s' specified in the index '%s' for the table '%s'"),
    entry(NAMED(KURA_INVALIDKEY), {F::Index, F::Table},
          "Invalid key size specified in the index '%s' for the table '%s'"),
    entry(NAMED(KURA_INDEXEXISTS), {F::Index, F::Table},
          "The secondary index '%s' already exists for the table '%s'"),
    entry(NAMED(KURA_INVALIDBLOBLEN), {F::Table}, "Invalid BLOB length in the table '%s'"),
    entry(NAMED(KURA_INVALIDBLOBHANDLE), {F::Table},
          "Invalid BLOB handle for the table '%s' specified"),
    entry(NAMED(KURA_TABLEOPEN), {F::Table}, "The table '%s' is already in use"),
    entry(NAMED(KURA_INVALIDFIELDNAME), {F::Field, F::Table},
          "Invalid or duplicate field name '%s' specified for the table '%s'"),
    entry(NAMED(KURA_NOSUCHFILTER), {F::Table},
          "Invalid filter handle specified for the table '%s'"),
    entry(NAMED(KURA_INVALIDFILTER), {F::Table, F::Message, F::Line, F::Column},
          "Filter error for the table '%s' - %s at line %u, column %u"),
    entry(NAMED(KURA_LOCKREADLOCK), {F::Database},
          "Cannot read lock the lock file for the database '%s'"),
    entry(NAMED(KURA_LOCKREADUNLOCK), {F::Database},
          "Cannot read unlock the lock file for the database '%s'"),
    entry(NAMED(KURA_LOCKWRITELOCK), {F::Database},
          "Cannot write lock the lock file for the database '%s'"),
    entry(NAMED(KURA_LOCKWRITEUNLOCK), {F::Database},
          "Cannot write unlock the lock file for the database '%s'"),
    entry(NAMED(KURA_READLOCK), {F::Table}, "Cannot read lock the table '%s'"),
    entry(NAMED(KURA_READUNLOCK), {F::Table}, "Cannot read unlock the table '%s'"),
    entry(NAMED(KURA_WRITELOCK), {F::Table}, "Cannot write lock the table '%s'"),
    entry(NAMED(KURA_WRITEUNLOCK), {F::Table}, "Cannot write unlock the table '%s'"),
    entry(NAMED(KURA_TRANSLOCK), {F::Database}, "Transaction cannot lock the database '%s'"),
    entry(NAMED(KURA_TRANSUNLOCK), {F::Database}, "Transaction cannot unlock the database '%s'"),
    entry(NAMED(KURA_LOCKED), {F::Table}, "Cannot lock the table '%s'"),
    entry(NAMED(KURA_UNLOCKFAILED), {F::Table},
          "Cannot unlock the table or record in the table '%s'"),
    entry(10243, "", {F::SessionId}, "Cannot lock the session (ID: %u)"),
    entry(NAMED(KURA_NEEDEXCLACCESS), {F::Table}, "The table '%s' must be opened exclusively"),
    entry(NAMED(KURA_RECLOCKFAILED), {F::Table}, "Cannot lock record in the table '%s'"),
    entry(NAMED(KURA_NOTSUFFTABLERIGHTS), {F::Table},
          "Insufficient rights to the table '%s', a password is required"),
    entry(NAMED(KURA_NOTABLOB), {F::Field, F::Table},
          "Invalid BLOB field '%s' specified for the table '%s'"),
    entry(NAMED(KURA_OSENOENT), {F::Table}, "Table or backup file '%s' does not exist"),
    entry(NAMED(KURA_OSEMFILE), {F::Table},
          "Too many operating system files open while attempting to open the table '%s'"),
    entry(NAMED(KURA_OSEACCES), {F::Table}, "Access denied to table or backup file '%s'"),
    entry(NAMED(KURA_OSEBADF), {F::Table},
          "Invalid operating system file handle for the table '%s'"),
    entry(NAMED(KURA_OSENOMEM), {},
          "There is insufficient operating system memory available for the current operation"),
    entry(NAMED(KURA_OSENODEV), {F::Table},
          "Access denied to logical operating system device for the table '%s'"),
    entry(NAMED(KURA_OSENOTSAM), {F::Table}, "The table or backup file '%s' has been moved"),
    entry(NAMED(KURA_OSUNKNOWN), {F::SystemCode, F::Table},
          "An unknown operating system error %u occurred with the table or backup file '%s'"),
    entry(NAMED(KURA_REMOTECOMMLOST), {F::Server},
          "The connection to the database server at '%s' has been lost"),
    entry(NAMED(KURA_REMOTEENCRYPTREQ), {F::Server},
          "The database server at '%s' requires an encrypted connection"),
    entry(NAMED(KURA_REMOTEREQUESTENDED), {F::Server, F::Message},
          "The database server at '%s' ended the request when its client had been gone too long, "
          "after %s rows had been committed"),
    entry(NAMED(KURA_REMOTEUNKNOWN), {F::Message, F::Server},
          "An unknown error ('%s') occurred with the connection to the database server at '%s', "
          "please check the server log"),
    entry(NAMED(KURA_REMOTECONNECT), {F::Server},
          "A connection to the database server at '%s' cannot be established"),
    entry(NAMED(KURA_REMOTENOLOGIN), {F::Server},
          "A connection to the database server at '%s' cannot be established, the server is not "
          "accepting new logins"),
    entry(NAMED(KURA_REMOTEMAXCONNECT), {F::Server},
          "A connection to the database server at '%s' cannot be established, the maximum number "
          "of server or user connections has been reached"),
    entry(NAMED(KURA_REMOTEADDRESSBLOCK), {F::Server},
          "A connection to the database server at '%s' cannot be established, the client address "
          "is blocked"),
    entry(NAMED(KURA_REMOTECALLBACK), {}, nullptr),
    entry(NAMED(KURA_REMOTECALLBACKERR), {F::Server},
          "A server callback error occurred for the database server at '%s'"),
    entry(NAMED(KURA_REMOTEVERSION), {F::Server},
          "A call to the database server at '%s' failed, the client engine version does not match "
          "the server"),
    entry(NAMED(KURA_REMOTEINVLOGIN), {F::Server},
          "A connection to the database server at '%s' cannot be established, the login "
          "information provided is invalid"),
    entry(NAMED(KURA_REMOTENOTAUTH), {F::User, F::Database, F::Server},
          "The user '%s' is not authorized to perform this operation with the database '%s' on the "
          "database server at '%s'"),
    entry(NAMED(KURA_REMOTENOTADMIN), {F::User, F::Server},
          "The user '%s' is not authorized to perform administration functions on the database "
          "server at '%s'"),
    entry(NAMED(KURA_REMOTEINVUSER), {}, "The user name is either invalid or blank"),
    entry(NAMED(KURA_REMOTENOUSER), {F::User, F::Server},
          "The user '%s' does not exist on the database server at '%s'"),
    entry(NAMED(KURA_REMOTEDUPUSER), {F::User, F::Server},
          "The user '%s' already exists on the database server at '%s'"),
    entry(NAMED(KURA_REMOTEINVDB), {}, "The database name or directory is either invalid or blank"),
    entry(NAMED(KURA_REMOTENODB), {F::Database, F::Server},
          "The database '%s' does not exist on the database server at '%s'"),
    entry(NAMED(KURA_REMOTEDUPDB), {F::Database, F::Server},
          "The database '%s' already exists on the database server at '%s'"),
    entry(NAMED(KURA_REMOTEINVDBUSER), {}, "The database user name is either invalid or blank"),
    entry(NAMED(KURA_REMOTENODBUSER), {F::User, F::Database, F::Server},
          "The database user '%s' does not exist for the database '%s' on the database server at "
          "'%s'"),
    entry(NAMED(KURA_REMOTEDUPDBUSER), {F::User, F::Database, F::Server},
          "The database user '%s' already exists for the database '%s' on the database server at "
          "'%s'"),
    entry(11299, "", {}, "The procedure name is either invalid or blank"),
    entry(11300, "", {F::Procedure, F::Server},
          "The procedure '%s' does not exist on the database server at '%s'"),
    entry(11301, "", {F::Procedure, F::Server},
          "The procedure '%s' already exists on the database server at '%s'"),
    entry(11302, "", {}, "The procedure user name is either invalid or blank"),
    entry(11303, "", {F::User, F::Procedure, F::Server},
          "The procedure user '%s' does not exist for the database '%s' on the database server at "
          "'%s'"),
    entry(11304, "", {F::User, F::Procedure, F::Server},
          "The procedure user '%s' already exists for the database '%s' on the database server at "
          "'%s'"),
    entry(11305, "", {}, "The event name is either invalid or blank"),
    entry(11306, "", {F::Event, F::Server},
          "The event '%s' does not exist on the database server at '%s'"),
    entry(11307, "", {F::Event, F::Server},
          "The event '%s' already exists on the database server at '%s'"),
    entry(NAMED(KURA_REMOTEINVREQUEST), {F::Server},
          "An invalid or unknown request was made to the database server at '%s'"),
    entry(NAMED(KURA_IMPORTERROR), {F::Table, F::Message},
          "An error occurred during the import into the table '%s' - %s"),
    entry(NAMED(KURA_EXPORTERROR), {F::Table, F::Message},
          "An error occurred during the export from the table '%s' - %s"),
    entry(NAMED(KURA_LOADSTREAMERROR), {F::Table, F::Message},
          "An error occurred during the loading of a stream into the table '%s' - %s"),
    entry(NAMED(KURA_SAVESTREAMERROR), {F::Table, F::Message},
          "An error occurred during the saving of the table '%s' to a stream - %s"),
    entry(NAMED(KURA_TRIGGERERROR), {F::Table, F::Message},
          "An error occurred during a trigger on the table '%s' - %s"),
    entry(11315, "", {F::Database, F::Message},
          "An error occurred during a transaction trigger on the database '%s' - %s"),
    entry(11316, "", {F::Database, F::Message},
          "An error occurred during an SQL trigger on the database '%s' - %s"),
    entry(NAMED(KURA_SQLPARSE), {F::Message, F::Line, F::Column},
          "SQL parsing error - %s at line %u, column %u"),
    entry(NAMED(KURA_SQLEXEC), {F::Message}, "SQL execution error - %s"),
    entry(NAMED(KURA_OLDVERSION), {F::Table}, "The table '%s' is not the correct version"),
    entry(NAMED(KURA_BADSIGNATURE), {F::Table}, "The table or backup file '%s' is not valid"),
    entry(NAMED(KURA_SEARCHCOLREQD), {F::Field, F::Index, F::Table},
          "Invalid field '%s' specified for the index '%s' in the table '%s'"),
    entry(NAMED(KURA_TABLEEXISTS), {F::Table}, "The table '%s' already exists"),
    entry(NAMED(KURA_COMPRESS), {}, "Error compressing data"),
    entry(NAMED(KURA_UNCOMPRESS), {}, "Error uncompressing data"),
    entry(NAMED(KURA_CANNOTLOADLDDRV), {F::Table},
          "The locale support for the table '%s' is not available or installed"),
};

#undef NAMED

// Must recognise placeholders exactly as FormatErrorMessage does, or the check below would approve
// formats that are filled differently at run time. If a new kind such as %d is ever introduced,
// both places have to change together, and so does every format that contains those characters as
// plain text.
constexpr size_t countPlaceholders(const char* format) {
  size_t count = 0;
  // The null test lets entries without a format through with a count of 0, which agrees with their
  // empty field lists.
  for (const char* p = format; p != nullptr && *p != '\0'; ++p) {
    // Reading p[1] is valid even when '%' is the last character, because it is then the
    // terminating zero, which matches neither letter. There is no need to step over the letter
    // after a match, since 's' or 'u' cannot begin another placeholder. For "line %u, column %u"
    // the count is 2. The letter itself is not compared with the kind of field: appendField
    // decides by the field whether text or a number is written.
    if (p[0] == '%' && (p[1] == 's' || p[1] == 'u')) ++count;
  }
  return count;
}

// Runs during compilation only, through the static_assert below, and stops at the first entry that
// breaks a rule. The assertion's message is the same for every rule, so when it fails, look at the
// order, the field count and the placeholders of the entries last touched.
constexpr bool tableIsConsistent() {
  for (size_t i = 0; i < std::size(kErrorTable); ++i) {
    const TErrorTableEntry& e = kErrorTable[i];
    // Using >= refuses equal codes as well as descending ones: 11303 followed by 11304 passes,
    // 11304 followed by 11304 does not. With a duplicate, the search would return the first of the
    // two and the second could not be reached. The test on i keeps the first entry from being
    // compared with one before the array.
    if (i > 0 && kErrorTable[i - 1].code >= e.code) return false;
    if (e.fieldCount > TErrorTableEntry::kMaxFields) return false;
    // Too few fields would leave a bare "%s" in the message, because FormatErrorMessage copies a
    // placeholder as plain text once the fields are used up. Too many would silently drop the last
    // ones from the text. Either way the error would show only when that message was raised, so it
    // is caught here instead.
    if (countPlaceholders(e.format) != e.fieldCount) return false;
  }
  return true;
}

// Adding or removing an entry means changing this number too. It catches a line lost by accident,
// which the other check cannot notice, because a table with a gap is still ascending and
// consistent.
static_assert(std::size(kErrorTable) == 116);
static_assert(tableIsConsistent(), "codes ascending, one field per placeholder");

}  // namespace

// The span views the constant array itself, so it stays valid for the whole run and callers
// neither copy nor free anything. Code that walks it must expect null formats and empty names
// among the entries.
std::span<const TErrorTableEntry> ErrorTable() { return kErrorTable; }

// Finds the entry by binary search, about seven comparisons for the 116 entries, and relies on the
// ascending order asserted above. The result points into the constant table, so it needs no lock
// and is never freed; it is null for a code that has no entry. Both callers, FormatErrorMessage
// and ErrorName, test for null before they read it.
const TErrorTableEntry* FindErrorEntry(uint16_t code) {
  const TErrorTableEntry* end = std::end(kErrorTable);
  const TErrorTableEntry* found =
      std::lower_bound(std::begin(kErrorTable), end, code,
                       [](const TErrorTableEntry& e, uint16_t c) { return e.code < c; });
  // lower_bound gives the first entry whose code is not less than the one asked for. For 11300
  // that is the entry itself, but for a code without an entry it is the next higher one, or the
  // end when the code is above them all. The end must be ruled out first because it cannot be
  // read, and the comparison then keeps an unlisted code from being given its neighbour's message.
  return found != end && found->code == code ? found : nullptr;
}

}  // namespace kura
