// A new data set made from the table definition file of the web site (served on loopback).
#include <filesystem>
#include <string>
#include <vector>

#include "app/core/app_settings.h"
#include "app/core/section_texts.h"
#include "engine/components/kura_table.h"
#include "tests/app/data_sets/data_set_fixture.h"
#include "tests/support/file_bytes.h"
#include "tests/support/loopback_http_server.h"
#include "tools/fixture/kiwa3_fixture.h"

namespace kiwa_test {
namespace {

namespace fs = std::filesystem;

// The tests make a data set with TableAdd while a loopback server plays the web site. Each test
// chooses what the site offers by writing tables.txt, Calender.txt or neither into webFolder, then
// calls TableAdd and checks the tables, the files and the messages gathered in recording_. The
// constructor sets the global settings that TableAdd works from, so they are in place before a
// test body starts.
class TableAddTest : public DataSetTest {
 protected:
  // The server comes first because its base address is needed for SetWebSiteBase; the folder it
  // serves is filled later by the tests.
  TableAddTest() : site_(folder_.Path() / "site") {
    fs::create_directories(webFolder());
    kiwa::SetWebSiteBase(site_.BaseUrl());
    kiwa::SetApplicationTitle("キワ３");
    // These values go with webFolder, whose last part is kiwa3, and with the name tables.txt that
    // the tests write there; change them together.
    kiwa::SettingsText = "[定義]\r\nseverph=kiwa3\r\ntableteigifilename=tables.txt\r\n";
    // The apostrophes here and in the password check that both values survive being put into SQL
    // text.
    kiwa::ComputerName = "O'Brien's PC";
    kiwa::TablePassword = "it's secret";
    kiwa::RunMode = 0;
  }
  fs::path webFolder() const { return folder_.Path() / "site" / "sorakaze" / "kiwa3"; }
  // The same folder as c:\data\新規, seen as a path of the host system.
  fs::path dataSet() const { return folder_.DriveC() / "data" / "新規"; }

  LoopbackHttpServer site_;
};

TEST_F(TableAddTest, TheSitesDefinitionMakesTheTablesAndBindsTheSettingsToThisComputer) {
  const std::string& definition = kiwa_fixture::DataSetDefinition();
  WriteFile(webFolder() / "tables.txt", definition);
  WriteFile(webFolder() / "Calender.txt", "[暦]\r\n大安");
  ASSERT_TRUE(ad4().TableAdd("c:\\data\\新規"));
  EXPECT_EQ(kiwa::DataPath, "c:\\data\\新規");
  EXPECT_EQ(recording_.log, (std::vector<std::string>{
                                "form Tmsgf | [設定]\r\nインターバル=1000\r\nタイトル=経過1",
                                "form Tmsgf | [設定]\r\nインターバル=1000\r\nタイトル=経過2",
                                "form Tmsgf | [設定]\r\nインターバル=1000\r\nタイトル=経過3"}));
  EXPECT_TRUE(fs::exists(dataSet() / "yotei_t.dat"));
  for (const char* table : {"yotei_t", "set_t", "etc_t", "hojo_t"}) {
    // COUNT(*) gives one row even for an empty table, so this shows that the table can be read,
    // not that it holds rows.
    EXPECT_EQ(rows(std::string("SELECT COUNT(*) FROM ") + table).size(), 1u) << table;
  }
  EXPECT_EQ(
      rows("SELECT s, memo1, memo2 FROM set_t WHERE key='定義設定'"),
      (std::vector<std::string>{"O'Brien's PC|" + kiwa::ReadBlock(definition, "定義設定", "{}") +
                                "|" + kiwa::ReadBlock(definition, "グリッドサイズ", "{}")}));
  EXPECT_EQ(rows("SELECT memo3 FROM set_t WHERE key='sever'"),
            (std::vector<std::string>{"[暦]\r\n大安"}));
  // A new record takes the next id, is on the day's index and has every mark cleared.
  ad4().SQLExec("INSERT INTO yotei_t (timeline, koumoku1) VALUES (20250105, 'a')");
  // The insert names only timeline and koumoku1, so the id 1 and the four False values must come
  // from the table's own definition.
  EXPECT_EQ(rows("SELECT idno, DELCHK, ArarmChk, copychk, TyusyutuChk FROM yotei_t "
                 "WHERE timeline=20250105"),
            (std::vector<std::string>{"1|False|False|False|False"}));
}

// The tables are enciphered with the table password (which holds a quote): another session opens
// them only with it; the definition's indexes are on them.
TEST_F(TableAddTest, TheTablesOpenOnlyWithTheTablePasswordAndCarryTheIndexes) {
  WriteFile(webFolder() / "tables.txt", kiwa_fixture::DataSetDefinition());
  ASSERT_TRUE(ad4().TableAdd("c:\\data\\新規"));
  ad4().dataphhenko(kiwa::DataPath);
  for (const char* table : {"yotei_t", "set_t", "etc_t", "hojo_t"}) {
    // The wrong password differs only by the missing apostrophe, so a password that lost its quote
    // on the way would be noticed.
    kiwa_fixture::TFixtureDatabase wrong("c:\\data\\新規", "its secret");
    // Setting idno to itself alters no value, yet the engine has to open the table to do it.
    EXPECT_THROW(wrong.Execute(std::string("UPDATE ") + table + " SET idno=idno"), kura::Exception)
        << table;
    kiwa_fixture::TFixtureDatabase right("c:\\data\\新規", "it's secret");
    EXPECT_NO_THROW(right.Execute(std::string("UPDATE ") + table + " SET idno=idno")) << table;
  }
  struct TIndex {
    const char* table;
    const char* name;
    const char* fields;
  };
  // A semicolon parts the fields of an index, so KEY;S is one index over two fields in that order.
  for (const TIndex& index :
       {TIndex{"yotei_t", "timeline", "timeline"}, TIndex{"set_t", "setkey", "KEY;S"},
        TIndex{"etc_t", "etcsyu", "syu;sortno"}}) {
    const std::string table = index.table;
    kura::TKuraTable component(nullptr);
    component.SetSessionName(ad4().KuraSession1->SessionName());
    component.SetDatabaseName(ad4().KuraDatabase1->DatabaseName());
    component.SetTableName(table);
    component.IndexDefs().Update();
    const kura::TKuraIndexDef* found = component.IndexDefs().Find(index.name);
    // An ASSERT, since found is dereferenced on the next line.
    ASSERT_NE(found, nullptr) << table;
    EXPECT_EQ(found->Fields(), index.fields);
    EXPECT_TRUE(component.IndexDefs().Items(0)->Options().Contains(kura::ixPrimary)) << table;
    EXPECT_EQ(component.IndexDefs().Items(0)->Fields(), "idno") << table;
  }
}

TEST_F(TableAddTest, WithoutTheDefinitionNothingIsMade) {
  EXPECT_FALSE(ad4().TableAdd("c:\\data\\新規"));
  EXPECT_EQ(recording_.log,
            (std::vector<std::string>{"box キワ３ | データベース定義がありません。"}));
  // The refusal comes before the folder is made, so nothing is left behind.
  EXPECT_FALSE(fs::exists(dataSet()));
}

TEST_F(TableAddTest, WithoutTheCalendarTheDataSetIsMadeWithAnEmptyCalendarRow) {
  WriteFile(webFolder() / "tables.txt", kiwa_fixture::DataSetDefinition());
  ASSERT_TRUE(ad4().TableAdd("c:\\data\\新規"));
  // The three timed messages come first and the box is the fourth entry; the ASSERT guards the
  // index 3 below.
  ASSERT_EQ(recording_.log.size(), 4u);
  EXPECT_EQ(recording_.log[3], "box キワ３ | カレンダー定義ファイルがありません");
  EXPECT_EQ(rows("SELECT key, memo3 FROM set_t WHERE key='sever'"),
            (std::vector<std::string>{"sever|"}));
}

TEST_F(TableAddTest, AFailingStatementRaisesTheEnginesErrorAndKeepsTheTablesMadeBefore) {
  // A copy, because the text is altered for this test only.
  std::string definition = kiwa_fixture::DataSetDefinition();
  const std::string good = "名前=yotei_t,set_t,etc_t,hojo_t";
  // Adds lost_t as a fifth name after the four real tables, so they are made before the failure.
  // If the list of names in the definition changes, find fails and replace throws
  // std::out_of_range.
  definition.replace(definition.find(good), good.size(), good + ",lost_t");
  WriteFile(webFolder() / "tables.txt", definition);
  try {
    ad4().TableAdd("c:\\data\\新規");
    FAIL() << "no error";
  } catch (const kura::Exception& error) {
    EXPECT_NE(std::string(error.what()).find("lost_t"), std::string::npos) << error.what();
  }
  // The table named just before lost_t is still on disk, so the error does not undo earlier work.
  EXPECT_TRUE(fs::exists(dataSet() / "hojo_t.dat"));
}

}  // namespace
}  // namespace kiwa_test
