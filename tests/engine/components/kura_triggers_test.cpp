// The engine component's trigger events on a local session: what the handlers receive (the
// owning components, or wrappers made for the call), and the trigger errors that carry a
// handler's message.
#include "engine/components/kura_triggers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/components/kura_database.h"
#include "engine/components/kura_engine.h"
#include "engine/components/kura_record_dataset.h"
#include "engine/components/kura_session.h"
#include "engine/library/engine_error.h"
#include "engine/storage/database/data_directory.h"
#include "tests/engine/components/components_fixture.h"
#include "tests/engine/components/statement_runner.h"

namespace kiwa_test {
namespace {

using kura::TKuraDatabase;
using kura::TKuraSession;

// Opens a local session "trig" and a database "data" on a fresh folder with an empty one-column
// table, so each test only installs handlers and runs statements. Statements go straight to the
// engine database behind the component, and the events they raise are expected to come back with
// session_ and database_.
class TriggerTest : public ComponentsTest {
 protected:
  TriggerTest() {
    // The folder has to exist before Open, which is given it as the database's directory.
    std::filesystem::create_directories(folder_.Path() / "data");
    session_ = new TKuraSession(nullptr);
    session_->SetSessionName("trig");
    database_ = new TKuraDatabase(session_);
    database_->SetDatabaseName("data");
    database_->SetDirectory(folderPath("data"));
    database_->Open();
    run("CREATE TABLE plan (N INTEGER, PRIMARY KEY (N))");
  }
  ~TriggerTest() override {
    // The handlers sit on the shared engine object and capture a test's locals by reference. Those
    // locals are gone once the test body ends, so the handlers are dropped before the session is
    // torn down.
    events() = {};
    kura::FreeComponent(session_);
  }
  // Returns a reference to the engine's own set, so assigning a member installs a handler at once
  // and assigning {} removes all of them.
  static kura::TKuraTriggerEvents& events() { return kura::Engine->TriggerEvents(); }
  std::vector<std::string> run(const std::string& text) { return runOn(*engineDatabase(), text); }
  static std::vector<std::string> runOn(kura::TDataDirectory& database, const std::string& text) {
    std::vector<std::string> rows = RunStatement(database, text);
    // RunStatement leaves its statement with the database. The rows are already copied into
    // strings, so freeing the statements here doesn't touch the result.
    database.FreeStatements();
    return rows;
  }
  kura::TDataDirectory* engineDatabase() const { return database_->EngineDatabase(); }
  // The code and message text of the engine error action raises.
  static std::pair<uint16_t, std::string> engineErrorOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const kura::EKuraEngineError& error) {
      return {error.ErrorCode(), error.MessageText()};
    }
    return {0, ""};
  }

  TKuraSession* session_ = nullptr;
  TKuraDatabase* database_ = nullptr;
};

TEST_F(TriggerTest, HandlersReceiveTheComponentsThatOwnTheSessionAndDatabase) {
  std::vector<std::string> calls;
  // Compares pointers, not names: the handler must get the very components of the fixture, not
  // wrappers for the same session and database.
  auto check = [&](kura::TObject* sender, TKuraSession* session, TKuraDatabase* database) {
    EXPECT_EQ(sender, kura::EngineInstance);
    EXPECT_EQ(session, session_);
    EXPECT_EQ(database, database_);
  };
  events().BeforeInsertTrigger = [&](kura::TObject* sender, TKuraSession* session,
                                     TKuraDatabase* database, const std::string& table,
                                     kura::TKuraRecord* record) {
    check(sender, session, database);
    EXPECT_NE(record, nullptr);
    calls.push_back("before insert " + table);
  };
  events().AfterInsertTrigger = [&](kura::TObject*, TKuraSession*, TKuraDatabase*,
                                    const std::string& table, kura::TKuraRecord*) {
    calls.push_back("after insert " + table);
  };
  // Records how many tables the transaction was restricted to: {"plan"} gives "start 1", a call
  // without a list gives "start 0".
  events().StartTransactionTrigger = [&](kura::TObject* sender, TKuraSession* session,
                                         TKuraDatabase* database,
                                         const std::vector<std::string>& tables) {
    check(sender, session, database);
    calls.push_back("start " + std::to_string(tables.size()));
  };
  events().CommitTrigger = [&](kura::TObject* sender, TKuraSession* session,
                               TKuraDatabase* database) {
    check(sender, session, database);
    calls.push_back("commit");
  };
  events().RollbackTrigger = [&](kura::TObject*, TKuraSession*, TKuraDatabase*) {
    calls.push_back("rollback");
  };
  // The owner check runs for each statement, but only inserts are recorded, with their text and
  // row count.
  events().SQLTrigger = [&](kura::TObject* sender, TKuraSession* session, TKuraDatabase* database,
                            kura::TSQLStatementType type, const std::string& sql, double,
                            int64_t rows) {
    check(sender, session, database);
    if (type == kura::stInsert) calls.push_back("sql " + sql + " " + std::to_string(rows));
  };
  // The insert runs inside an explicit transaction, so exactly one start and one commit are
  // expected around it.
  database_->StartTransaction({"plan"});
  run("INSERT INTO plan VALUES (1)");
  database_->Commit();
  // A transaction that changed nothing still has to announce its start and its rollback.
  database_->StartTransaction();
  database_->Rollback();
  const std::vector<std::string> expected = {"start 1",
                                             "before insert plan",
                                             "after insert plan",
                                             "sql INSERT INTO plan VALUES (1) 1",
                                             "commit",
                                             "start 0",
                                             "rollback"};
  EXPECT_EQ(calls, expected);

  // Each record step reaches its own handler.
  calls.clear();
  // Removes the transaction, commit and SQL handlers too; left in place they could add entries
  // between the record steps expected below.
  events() = {};
  auto named = [&](const char* step) {
    // step is captured by value because the parameter ends when named returns, while calls is
    // captured by reference and outlives the handlers' use.
    return [&calls, step](kura::TObject*, TKuraSession*, TKuraDatabase*, const std::string&,
                          kura::TKuraRecord*) { calls.push_back(step); };
  };
  events().BeforeUpdateTrigger = named("before update");
  events().AfterUpdateTrigger = named("after update");
  events().BeforeDeleteTrigger = named("before delete");
  events().AfterDeleteTrigger = named("after delete");
  // The table holds the single committed row 1, so the update and the unfiltered delete each touch
  // one row and each handler fires once.
  run("UPDATE plan SET N = 2");
  run("DELETE FROM plan");
  EXPECT_EQ(calls, (std::vector<std::string>{"before update", "after update", "before delete",
                                             "after delete"}));
}

// A before-trigger gets the record in edit state and what it sets is what the engine writes; an
// after-trigger reads the record as written; a before-update trigger sees the old values too.
TEST_F(TriggerTest, HandlersReadAndChangeTheRecord) {
  run("CREATE TABLE note (N INTEGER, T VARCHAR(20), PRIMARY KEY (N))");
  std::vector<std::string> seen;
  events().BeforeInsertTrigger = [&](kura::TObject*, TKuraSession*, TKuraDatabase*,
                                     const std::string&, kura::TKuraRecord* record) {
    // A failed ASSERT in a lambda only returns from the handler, which is enough to keep the null
    // record from being used below.
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->IsEditing());
    kura::TDataSet& fields = record->DataSet();
    // Fills only a missing value: the insert that names just N arrives with T null and gets
    // "filled", while 'given' is kept.
    if (fields.FieldByName("T")->IsNull()) fields.FieldByName("T")->SetAsString("filled");
  };
  events().AfterInsertTrigger = [&](kura::TObject*, TKuraSession*, TKuraDatabase*,
                                    const std::string&, kura::TKuraRecord* record) {
    ASSERT_NE(record, nullptr);
    EXPECT_FALSE(record->IsEditing());
    seen.push_back("inserted " + record->DataSet().FieldByName("T")->AsString());
  };
  events().BeforeUpdateTrigger = [&](kura::TObject*, TKuraSession*, TKuraDatabase*,
                                     const std::string&, kura::TKuraRecord* record) {
    kura::TField* text = record->DataSet().FieldByName("T");
    // Noted before the text is changed, so the entry shows what the statement asked for: "updating
    // given to new". The next line then turns the value to be written into "new!".
    seen.push_back("updating " + text->OldValue().AsString() + " to " + text->AsString());
    text->SetAsString(text->AsString() + "!");
  };
  run("INSERT INTO note (N) VALUES (1)");
  run("INSERT INTO note VALUES (2, 'given')");
  run("UPDATE note SET T = 'new' WHERE N = 2");
  EXPECT_EQ(seen, (std::vector<std::string>{"inserted filled", "inserted given",
                                            "updating given to new"}));
  EXPECT_EQ(run("SELECT N, T FROM note ORDER BY N"),
            (std::vector<std::string>{"1|filled", "2|new!"}));
}

TEST_F(TriggerTest, AnEngineSessionWithoutAComponentGetsWrappersForTheCall) {
  // Created directly on the engine, so no session component belongs to it. It opens the same
  // folder as the fixture and therefore finds the table plan.
  kura::TDataSession& bare = kura::Engine->Instance().Engine().CreateSession();
  bare.SessionName = "bare";
  kura::TDataDirectory& database = bare.OpenDatabase("bare", folderPath("data"));
  // Taken after the bare session exists; during the call the count must be one higher, for the
  // session wrapper.
  const size_t sessions = kura::EngineInstance->Sessions().size();
  // Compared with null only. The wrapper is gone after the call, so the pointer must not be
  // dereferenced outside the handler.
  TKuraSession* seenSession = nullptr;
  events().SQLTrigger = [&](kura::TObject*, TKuraSession* session, TKuraDatabase* wrapper,
                            kura::TSQLStatementType, const std::string&, double, int64_t) {
    seenSession = session;
    EXPECT_TRUE(session->Attached());
    EXPECT_EQ(session->EngineSession(), &bare);
    EXPECT_EQ(session->SessionName(), "bare");
    EXPECT_TRUE(wrapper->Attached());
    EXPECT_EQ(wrapper->EngineDatabase(), &database);
    EXPECT_EQ(wrapper->Directory(), folderPath("data"));
    EXPECT_EQ(kura::EngineInstance->Sessions().size(), sessions + 1);
  };
  runOn(database, "SELECT * FROM plan");
  // Proves the handler ran; otherwise its expectations would have been skipped silently.
  ASSERT_NE(seenSession, nullptr);
  // The wrappers are gone, and the engine session and its database are untouched.
  EXPECT_EQ(kura::EngineInstance->Sessions().size(), sessions);
  // The database still has its handle in the session, so ending the wrappers did not close it.
  EXPECT_EQ(bare.HandleOfDatabase(&database), 1u);
  EXPECT_FALSE(bare.InTrigger());
  // The handler is still installed and runs again here, so wrappers must be made, and counted, a
  // second time.
  runOn(database, "INSERT INTO plan VALUES (5)");
  // The fixture frees only its own session, so the test has to free this one.
  kura::Engine->Instance().Engine().FreeSession(&bare);
}

TEST_F(TriggerTest, AThrowingHandlerGivesTheTriggerErrorWithItsMessage) {
  // The transaction and SQL messages name the database by its directory, not by its name "data".
  const std::string folder = folderPath("data");
  // Each case installs one failing handler, runs an action that reaches it, and gives the code and
  // text expected. An empty message means that the text is not compared.
  const struct {
    const char* name;
    std::function<void()> install;
    std::function<void()> action;
    uint16_t code;
    std::string message;
  } cases[] = {
      {"record trigger",
       [] {
         events().BeforeInsertTrigger = [](kura::TObject*, TKuraSession*, TKuraDatabase*,
                                           const std::string&, kura::TKuraRecord*) {
           throw std::runtime_error("no inserts");
         };
       },
       [&] { run("INSERT INTO plan VALUES (2)"); }, 11314,
       "An error occurred during a trigger on the table 'plan' - no inserts"},
      {"transaction start",
       [] {
         // Raised through DatabaseError instead of a plain std::runtime_error; its text must end
         // up in the message in the same way.
         events().StartTransactionTrigger = [](kura::TObject*, TKuraSession*, TKuraDatabase*,
                                               const std::vector<std::string>&) {
           kura::DatabaseError("not now");
         };
       },
       [&] { database_->StartTransaction(); }, 11315,
       "An error occurred during a transaction trigger on the database '" + folder + "' - not now"},
      {"commit",
       [] {
         events().CommitTrigger = [](kura::TObject*, TKuraSession*, TKuraDatabase*) {
           throw std::runtime_error("no commit");
         };
       },
       [&] {
         // Starting succeeds because only the commit handler is installed, so the error comes from
         // Commit.
         database_->StartTransaction();
         database_->Commit();
       },
       11315,
       "An error occurred during a transaction trigger on the database '" + folder +
           "' - no commit"},
      {"SQL trigger",
       [] {
         events().SQLTrigger = [](kura::TObject*, TKuraSession*, TKuraDatabase*,
                                  kura::TSQLStatementType, const std::string&, double,
                                  int64_t) { throw std::runtime_error("no SQL"); };
       },
       [&] { run("SELECT * FROM plan"); }, 11316,
       "An error occurred during an SQL trigger on the database '" + folder + "' - no SQL"},
      {"engine error passes unchanged",
       [] {
         // Fails at the same point as the first case, but with an engine error: the caller must
         // see 10025 itself, not 11314 wrapped around it.
         events().BeforeInsertTrigger = [](kura::TObject*, TKuraSession*, TKuraDatabase*,
                                           const std::string&,
                                           kura::TKuraRecord*) { kura::EngineRaiseError(10025); };
       },
       [&] { run("INSERT INTO plan VALUES (3)"); }, 10025, ""},
  };
  for (const auto& c : cases) {
    c.install();
    const auto [code, message] = engineErrorOf(c.action);
    EXPECT_EQ(code, c.code) << c.name;
    if (!c.message.empty()) {
      EXPECT_EQ(message, c.message) << c.name;
    }
    // Without this the throwing handler would still be active in the next case and in the final
    // count.
    events() = {};
    // A refused action can leave its transaction open, which would get in the way of the next
    // case's StartTransaction.
    if (database_->InTransaction()) database_->Rollback();
  }
  // Nothing the refused inserts began was written.
  EXPECT_EQ(run("SELECT COUNT(*) FROM plan"), std::vector<std::string>{"0"});
}

TEST_F(TriggerTest, ARecordErrorHandlerSeesTheErrorAndChoosesTheAction) {
  // Occupies key 1 before the error handler is installed, so the second insert of 1 violates the
  // primary key.
  run("INSERT INTO plan VALUES (1)");
  std::vector<uint16_t> seen;
  kura::TDataAction answer = kura::daFail;
  events().OnInsertError = [&](kura::TObject*, TKuraSession* session, TKuraDatabase* database,
                               const std::string& table, kura::TKuraRecord*,
                               const std::exception& error, kura::TDataAction& action) {
    EXPECT_EQ(session, session_);
    EXPECT_EQ(database, database_);
    EXPECT_EQ(table, "plan");
    EXPECT_EQ(action, kura::daFail);
    // The error arrives as a std::exception, so the code needs a cast. Any other type is recorded
    // as 0 and fails the comparison below.
    const auto* engineError = dynamic_cast<const kura::EKuraEngineError*>(&error);
    seen.push_back(engineError != nullptr ? engineError->ErrorCode() : 0);
    action = answer;
  };
  // With daFail as the answer, the key violation also reaches the caller, with the same code the
  // handler saw.
  EXPECT_EQ(engineErrorOf([&] { run("INSERT INTO plan VALUES (1)"); }).first, 9729);
  // A single entry shows that the handler was asked once and the insert was not retried.
  EXPECT_EQ(seen, std::vector<uint16_t>{9729});
}

}  // namespace
}  // namespace kiwa_test
