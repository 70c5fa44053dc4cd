/*
 * Carries SQL over one session, one database and one shared query, tied together by the names
 * "ssa" and "dba1". Connect readies the session according to RunMode; after that the read helpers
 * put their text into the query through setQuery, open it, take what they need and close it.
 * SQLExec, SqlallSave and the parameter helpers instead hand their statements as a callback to
 * runWrite, which puts a transaction around them. Because the query is shared, a new statement
 * discards the result of the one before it.
 */
#include "app/core/AD4PF.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "app/core/basic_settings.h"
#include "app/core/comma_lists.h"
#include "app/core/field_table.h"
#include "app/core/file_helpers.h"
#include "app/core/string_helpers.h"
#include "app/core/ui.h"
#include "engine/components/kura_database.h"
#include "engine/components/kura_query.h"
#include "engine/components/kura_session.h"
#include "platform/dataset/string_list.h"
#include "platform/dataset/sys_exceptions.h"

namespace kiwa {

namespace {

// The port KIWA3_REMOTE_PORT names, or 0 when it is unset or empty. Anything but a number from 1
// to 65535 raises, so that a mistyped setting fails the connection instead of reaching another
// port.
int32_t RemotePortOverride() {
  const char* text = std::getenv("KIWA3_REMOTE_PORT");
  if (text == nullptr || *text == '\0') return 0;
  int32_t port = 0;
  const char* end = text + std::strlen(text);
  // from_chars skips no blanks and accepts no plus sign, so " 80" and "+80" fail at once. "80a"
  // stops at the a and fails on rest != end, and "70000" converts but lies outside the range.
  auto [rest, error] = std::from_chars(text, end, port);
  if (error != std::errc() || rest != end || port < 1 || port > 65535) {
    throw kura::Exception(std::string("KIWA3_REMOTE_PORT is no port number: ") + text);
  }
  return port;
}

}  // namespace

TAD4* AD4 = nullptr;

TAD4::TAD4() {
  KuraSession1 = new kura::TKuraSession(nullptr);
  KuraSession1->SetSessionName("ssa");
  KuraSession1->SetPrivateDir(kPrivateFolder);
  KuraSession1->SetRemoteAddress("127.0.0.1");
  KuraSession1->SetRemoteEncryptionPassword("pinecrowdle");
  KuraSession1->SetRemoteEncryption(false);
  // The session owns its database component and frees it with itself.
  KuraDatabase1 = new kura::TKuraDatabase(KuraSession1);
  KuraDatabase1->SetDatabaseName("dba1");
  KuraDatabase1->SetSessionName("ssa");
  query_ = std::make_unique<kura::TKuraQuery>(nullptr);
  KuraQuery1 = query_.get();
  KuraQuery1->SetSessionName("ssa");
  KuraQuery1->SetDatabaseName("dba1");
}

TAD4::~TAD4() {
  // Freed by hand, because a member is otherwise destroyed after the destructor body, when the
  // session the query names would already be gone.
  query_.reset();
  kura::FreeComponent(KuraSession1);
}

bool TAD4::Connect() {
  ForceFolder(kPrivateFolder);
  try {
    // Taking the session down first lets Connect run again, for example after RunMode has changed,
    // without altering settings under an active session.
    KuraSession1->SetActive(false);
    if (RunMode <= 0) {
      KuraSession1->SetRemoteAddress("127.0.0.1");
      KuraSession1->SetPrivateDir(kPrivateFolder);
      KuraSession1->SetSessionType(kura::stLocal);
      KuraDatabase1->SetConnected(false);
      KuraDatabase1->SetDirectory(DataPath);
    } else {
      KuraSession1->SetRemotePassword(teigitostr("remotepassword"));
      KuraSession1->SetRemoteUser(teigitostr("remoteuser"));
      KuraSession1->SetRemoteHost(ServerAddress);
      // A bad setting throws inside the try block, so it ends as a false result like any other
      // failure to connect.
      if (int32_t port = RemotePortOverride(); port != 0) KuraSession1->SetRemotePort(port);
      KuraSession1->SetSessionType(kura::stRemote);
      KuraDatabase1->SetRemoteDatabase(teigitostr("remotedatabase"));
    }
    KuraSession1->SetActive(true);
    KuraSession1->AddPassword(TablePassword);
    return true;
  } catch (...) {
    // The caller tells the user "コネクトエラー"; what failed is not shown.
    return false;
  }
}

void TAD4::dataphhenko(const std::string& folder) {
  // The database stays disconnected afterwards; the next helper that opens the query connects it
  // in the new folder.
  KuraDatabase1->SetConnected(false);
  KuraDatabase1->SetDirectory(folder);
}

void TAD4::setQuery(const std::string& sql) {
  KuraQuery1->Close();
  // SQL() is a list of lines, so without Clear the new text would be appended to the previous
  // statement.
  KuraQuery1->SQL().Clear();
  KuraQuery1->SQL().Add(sql);
}

// Leaves the cursor on the first row for the caller, who has to close the query whether or not a
// row was found.
bool TAD4::openFirst(const std::string& sql) {
  setQuery(sql);
  KuraQuery1->Open();
  return !KuraQuery1->IsEmpty();
}

void TAD4::SQLStrSyutoku2(const std::string& sql, const std::string& field, std::string& value) {
  if (openFirst(sql)) {
    kura::TField* found = KuraQuery1->FieldByName(field);
    value = found->IsNull() ? "" : found->AsString();
  }
  KuraQuery1->Close();
}

void TAD4::SQLStrsitei_Syutoku(const std::string& sql, const std::string& fields,
                               std::vector<std::string>& values) {
  if (openFirst(sql)) {
    int count = CommaCount(fields);
    // Grows only: with fields "a,b" and three values, the first two are overwritten and the third
    // keeps its content.
    if (values.size() < static_cast<size_t>(count)) values.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      kura::TField* found = KuraQuery1->FieldByName(GetCommaItem(fields, i + 1));
      values[static_cast<size_t>(i)] = found->IsNull() ? "" : found->AsString();
    }
  }
  KuraQuery1->Close();
}

int64_t TAD4::SQLNumSyutoku2(const std::string& sql, const std::string& field) {
  int64_t number = 0;
  if (openFirst(sql)) {
    kura::TField* found = KuraQuery1->FieldByName(field);
    if (!found->IsNull()) number = found->AsLargeInt();
  }
  KuraQuery1->Close();
  return number;
}

int64_t TAD4::SQLidSyutoku(const std::string& table, const std::string& field) {
  int64_t number = 0;
  if (openFirst("SELECT " + field + " FROM " + table + " ORDER BY " + field + " DESC")) {
    // Through the Variant: a Null raises the conversion error instead of reading as 0.
    number = KuraQuery1->FieldByName(field)->Value().AsInt64();
  }
  KuraQuery1->Close();
  return number;
}

int64_t TAD4::SQLidSyutoku2(const std::string& table, const std::string& field,
                            const std::string& condition) {
  std::string where = condition.empty() ? "" : " WHERE " + condition;
  // For yotei_t, idno and an empty condition the text is SELECT * FROM yotei_t ORDER BY idno DESC.
  // Going through SQLNumSyutoku2 makes a Null read as 0, where SQLidSyutoku raises.
  return SQLNumSyutoku2("SELECT * FROM " + table + where + " ORDER BY " + field + " DESC", field);
}

int TAD4::SQLCOUNT(const std::string& sql) {
  setQuery(sql);
  KuraQuery1->Open();
  KuraQuery1->Last();
  int count = KuraQuery1->RecordCount();
  KuraQuery1->Close();
  return count;
}

bool TAD4::SQLDataChk(const std::string& sql) {
  KuraDatabase1->SetConnected(false);
  bool found = openFirst(sql);
  KuraQuery1->Close();
  return found;
}

void TAD4::NonComitSQLExec(const std::string& sql) {
  setQuery(sql);
  KuraQuery1->ExecSQL();
  KuraQuery1->Close();
}

// Returns true or throws, never false. Connecting and starting the transaction lie outside the try
// block, so a failure there reaches the caller without the rollback prefix; a commit that raises
// kura::Exception is rolled back like a failing statement.
bool TAD4::runWrite(const std::function<void()>& statements) {
  KuraDatabase1->SetConnected(true);
  KuraDatabase1->StartTransaction();
  try {
    statements();
    KuraDatabase1->Commit(true);
    KuraDatabase1->SetConnected(false);
    return true;
  } catch (const kura::Exception& error) {
    KuraDatabase1->Rollback();
    throw kura::Exception(kRolledBackPrefix + error.Message());
  }
}

bool TAD4::SQLExec(const std::string& script) {
  kura::TStringList lines;
  lines.SetText(script);
  return runWrite([&] {
    for (size_t i = 0; i < lines.Count(); ++i) {
      setQuery(lines[i]);
      KuraQuery1->ExecSQL();
      KuraQuery1->Close();
    }
  });
}

bool TAD4::SqlallSave(const std::string& script) {
  int count = SepCount(script, "|");
  return runWrite([&] {
    for (int i = 1; i <= count; ++i) {
      KuraQuery1->Close();
      KuraQuery1->SQL().SetText(GetSepItem(script, "|", i));
      KuraQuery1->ExecSQL();
    }
    KuraQuery1->Close();
  });
}

void TAD4::execWithParams(const std::string& sql, const std::string& names,
                          const std::vector<std::string>& values) {
  KuraQuery1->Close();
  KuraQuery1->SQL().SetText(sql);
  int count = CommaCount(names);
  // Checked before the loop indexes values. Names "a,b,c" with two values raise here, inside the
  // callers' transaction, so runWrite rolls back; surplus values are ignored.
  if (values.size() < static_cast<size_t>(count)) {
    throw kura::Exception("ParamdataSave: " + std::to_string(count) + " parameters but " +
                          std::to_string(values.size()) + " values");
  }
  for (int i = 0; i < count; ++i) {
    KuraQuery1->ParamByName(GetCommaItem(names, i + 1))->SetAsString(values[size_t(i)]);
  }
  KuraQuery1->ExecSQL();
}

bool TAD4::ParamdataSave(const std::string& sql, const std::string& names,
                         const std::vector<std::string>& values) {
  return runWrite([&] { execWithParams(sql, names, values); });
}

// Record entry: the INSERT and the identity it was given, in one transaction.
int64_t TAD4::ParamdataSaveIdentity(const std::string& sql, const std::string& names,
                                    const std::vector<std::string>& values) {
  int64_t identity = 0;
  runWrite([&] {
    // Both statements run in one callback, so a kura::Exception from the identity query also
    // undoes the INSERT.
    execWithParams(sql, names, values);
    setQuery("SELECT @@IDENTITY");
    KuraQuery1->Open();
    // Read by position, so the name the engine gives the column does not matter. Without a row or
    // with a Null the result stays 0.
    kura::TField* field = KuraQuery1->IsEmpty() ? nullptr : KuraQuery1->FieldByNumber(1);
    if (field != nullptr && !field->IsNull()) identity = field->AsLargeInt();
    KuraQuery1->Close();
  });
  return identity;
}

bool TAD4::TeigiDataSet(const std::string& blockName, const std::string& memoColumn) {
  const std::string ownRow =
      "SELECT * FROM SET_T WHERE key='定義設定' and s=" + QuotedText(ComputerName);
  // The RunMode test comes first, so the server edition neither counts rows nor asks.
  if (RunMode <= 0 && SQLCOUNT(ownRow) == 0) {
    // A data set carried over from another computer: its settings rows can become this one's.
    // Without any 定義設定 row there is nothing to take over, so nothing is asked.
    if (SQLCOUNT("SELECT * FROM SET_T WHERE key='定義設定'") > 0) {
      if (!AskYesNo("定義の設定を変更しますか")) return false;
      const std::string owner = "UPDATE SET_T SET S=" + QuotedText(ComputerName);
      // The line break makes two statements for SQLExec, so both kinds of row change owner in the
      // same transaction. The read of ownRow below then finds a row.
      SQLExec(owner + " WHERE key='定義設定'\r\n" + owner + " WHERE key='エディタ設定'");
    }
  }
  std::string definitions;
  SQLStrSyutoku2(ownRow, memoColumn, definitions);
  LoadFieldTable(definitions, blockName);
  return true;
}

std::string TAD4::teiginamesyutoku(const std::string& fieldName) {
  // The kiwa:: qualifier selects the free function; without it the member would call itself
  // without end.
  return kiwa::teiginamesyutoku(fieldName);
}

}  // namespace kiwa
