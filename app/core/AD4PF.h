// TAD4: kiwa3's data module. It owns the session, database and query components through which
// all of the application's SQL runs, connects them by the run mode, and offers the helpers that
// read one value, count rows, run a statement, or run a script in one transaction.
//
// Connection: the local edition opens DataPath (or, switched by dataphhenko, another folder) on a
// local session; the server edition logs in to the database server at ServerAddress with the
// [定義] remoteuser and remotepassword and opens the server's database [定義] remotedatabase. The
// remote port is the session component's default; the environment variable KIWA3_REMOTE_PORT
// overrides it (tests run the server on a free port).
//
// Read helpers open the database on demand and leave it as it is; their errors are the engine's
// exceptions unchanged. Write helpers (SQLExec, SqlallSave, ParamdataSave) connect, run in one
// transaction, commit with a forced flush and disconnect, so every successful write leaves the
// database closed and flushed. A failed write is rolled back and raises kura::Exception
// "ロールバックしました:" + the engine's message; the database then stays connected.
//
// Not thread-safe: only the GUI thread uses the module. One query serves every helper, so no
// helper may run while a caller still reads a result of that query.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/core/table_definition.h"

namespace kura {
class TKuraDatabase;
class TKuraQuery;
class TKuraSession;
}  // namespace kura

namespace kiwa {

// The message prefix of a rolled-back write.
inline const char* const kRolledBackPrefix = "ロールバックしました:";
// The session's private folder; created by Connect when missing.
inline const char* const kPrivateFolder = "c:\\temp";

class TAD4 {
 public:
  // Makes the components with their fixed settings; nothing is connected yet.
  TAD4();
  ~TAD4();
  TAD4(const TAD4&) = delete;
  TAD4& operator=(const TAD4&) = delete;

  kura::TKuraSession* KuraSession1 = nullptr;    // session "ssa"
  kura::TKuraDatabase* KuraDatabase1 = nullptr;  // database "dba1" of "ssa"
  kura::TKuraQuery* KuraQuery1 = nullptr;        // the one query of every helper

  // Sets the session up for RunMode (0 or less local, 1 and 2 remote), activates it and adds
  // TablePassword. False when any of that raises (the error is dropped; the caller reports
  // "コネクトエラー"). Creating the private folder comes first and raises on failure.
  bool Connect();
  // Disconnects the database and makes folder its directory (local edition).
  void dataphhenko(const std::string& folder);

  // The field of the first row of sql as text ("" for Null); value unchanged when there is no
  // row.
  void SQLStrSyutoku2(const std::string& sql, const std::string& field, std::string& value);
  // The fields of the comma list of the first row, in list order, into values[0], values[1], ...
  // ("" for Null; values grows when it is shorter); unchanged when there is no row.
  void SQLStrsitei_Syutoku(const std::string& sql, const std::string& fields,
                           std::vector<std::string>& values);
  // The field of the first row as an integer; 0 without a row or for Null.
  int64_t SQLNumSyutoku2(const std::string& sql, const std::string& field);
  // The largest value of field in table; 0 for an empty table; a Null largest value raises
  // EConvertError.
  int64_t SQLidSyutoku(const std::string& table, const std::string& field);
  // The largest value of field among the rows of table meeting condition (every row when the
  // condition is empty); 0 without a row or for Null.
  int64_t SQLidSyutoku2(const std::string& table, const std::string& field,
                        const std::string& condition);
  // The number of rows of the result of sql.
  int SQLCOUNT(const std::string& sql);
  // True when sql gives at least one row; disconnects the database first.
  bool SQLDataChk(const std::string& sql);

  // Runs one statement outside any transaction, leaving the connection as it is.
  void NonComitSQLExec(const std::string& sql);
  // Runs each line of script as one statement, all in one transaction.
  bool SQLExec(const std::string& script);
  // Runs the items of script separated by "|" (none for a blank script; an item may span lines)
  // in one transaction.
  bool SqlallSave(const std::string& script);
  // Runs sql once in one transaction with the string parameters named by the comma list names
  // set to values[0], values[1], ... in order. Fewer values than names raises (rolled back).
  bool ParamdataSave(const std::string& sql, const std::string& names,
                     const std::vector<std::string>& values);

  // Record entry: ParamdataSave of an INSERT that then reads SELECT @@IDENTITY on the same session
  // inside the same transaction, so the answer is the AutoInc value this very INSERT was given
  // (never another computer's, never a value the counter has moved past). Raises as ParamdataSave.
  int64_t ParamdataSaveIdentity(const std::string& sql, const std::string& names,
                                const std::vector<std::string>& values);

  // Loads FieldTable from block blockName ("1") of the memo column memoColumn ("memo1") of this
  // computer's 定義設定 row of set_t (empty when the computer has none). Local edition: when
  // this computer has no such row but another computer has (a data set carried over), asks
  // "定義の設定を変更しますか" through Ui() first; No answers false and loads nothing, Yes makes
  // every 定義設定 and エディタ設定 row this computer's in one transaction. True otherwise.
  bool TeigiDataSet(const std::string& blockName, const std::string& memoColumn);
  // The name the user sees for a field of FieldTable (see the free teiginamesyutoku).
  std::string teiginamesyutoku(const std::string& fieldName);

  // Makes a new data set in folder from the table definition file of the maker's web site
  // ([定義] severph and tableteigifilename): downloads it (when that fails: "データベース定義が
  // ありません。" and false, nothing made), creates folder, DataPath := folder, connects, runs the
  // definition (table_definition.h) with TablePassword and ComputerName, showing the timed
  // messages 経過1 to 経過3, and adds the 'sever' row with the site's calendar text "Calender.txt"
  // (when it cannot be fetched: "カレンダー定義ファイルがありません" and an empty text). A failing
  // statement raises; what was made before it stays.
  bool TableAdd(const std::string& folder);
  // Statements of a table definition run through this module: outside a transaction, with
  // parameters through ParamdataSave, progress as timed messages.
  TDefinitionTarget DefinitionTarget();

  // Word list editing: the file name + ".txt" of ProgramFolder (made empty when missing) in the
  // editor EditorNo, waited for. Editor 1 is the memo window, whose saved text replaces the file's.
  // Any other is a desktop editor: it gets the file in UTF-8 and, once it has ended, the file is
  // kept in Shift-JIS again (in UTF-8 when the words hold a character Shift-JIS lacks). Answers 1.
  int Tangohensyu(const std::string& name);

 private:
  // Query inactive, SQL text := sql.
  void setQuery(const std::string& sql);
  // Runs sql on KuraQuery1 with the parameters of names (a comma list) set to values, in order.
  void execWithParams(const std::string& sql, const std::string& names,
                      const std::vector<std::string>& values);
  // Opens sql; false when the result is empty (the query stays open either way).
  bool openFirst(const std::string& sql);
  // Connects, starts a transaction, runs statements, commits with a forced flush, disconnects;
  // on a framework exception rolls back and raises the rolled-back message.
  bool runWrite(const std::function<void()>& statements);

  std::unique_ptr<kura::TKuraQuery> query_;
};

// The program's one data module: made by the program block before the main window first shows
// and freed at exit; nullptr until then. The settings, mm_t and alarm helpers work through it.
extern TAD4* AD4;

}  // namespace kiwa
