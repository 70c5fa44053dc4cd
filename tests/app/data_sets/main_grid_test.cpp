// The main window's grid data on a fixture data set: ten records a day from 16 February to 1 March
// 2025, the days 16 and 23 February in the trash, every second record of a day an alarm row.
#include "app/core/main_grid.h"

#include <string>
#include <vector>

#include "app/core/basic_settings.h"
#include "app/core/field_table.h"
#include "app/core/section_texts.h"
#include "app/core/today_alarms.h"
#include "app/core/view_settings.h"
#include "tests/app/data_sets/data_set_fixture.h"
#include "tools/fixture/kiwa3_fixture.h"

namespace kiwa_test {
namespace {

// Each test builds its own data set, connects to it and gets a grid whose columns are set but
// which holds no records until the test calls Fill.
class MainGridTest : public DataSetTest {
 protected:
  MainGridTest() {
    kiwa_fixture::TFixture fixture;
    fixture.lastDate = 20250301;
    fixture.days = 14;
    const kiwa_fixture::TBuilt built = kiwa_fixture::BuildFixture(fixture);
    kiwa::DataPath = built.dataFolder;
    kiwa::ComputerName = fixture.computerName;
    kiwa::TablePassword = fixture.settings.tablePassword;
    kiwa::DataName = "家庭";
    // A constructor cannot use the ASSERT macros, so a fixture that does not open is reported by
    // throwing. TeigiDataSet has to succeed before the columns are built below, because they come
    // from FieldTable.
    if (!ad4().Connect() || !ad4().TeigiDataSet("1", "memo1")) {
      throw std::runtime_error("the fixture does not open");
    }
    // Sort settings are globals; clearing them gives each test the default order by idno.
    kiwa::MainSortField.clear();
    kiwa::SubSortField.clear();
    grid_.SetColumns(kiwa::BuildGridColumns(kiwa::FieldTable, false));
  }
  ~MainGridTest() override {
    kiwa::MainSortField.clear();
    kiwa::SubSortField.clear();
    kiwa::TodayAlarms.clear();
    kiwa::FieldTable.clear();
  }

  // The cells of every data row, joined by "|".
  std::vector<std::string> shown() const {
    std::vector<std::string> rows;
    // Row 0 holds the headers, so data rows run from 1 up to and including RowCount.
    for (int r = 1; r <= grid_.RowCount(); ++r) {
      std::string row;
      for (int c = 0; c < grid_.ColumnCount(); ++c) row += (c ? "|" : "") + grid_.CellText(r, c);
      rows.push_back(row);
    }
    return rows;
  }
  std::vector<int64_t> ids() const {
    std::vector<int64_t> found;
    for (int r = 1; r <= grid_.RowCount(); ++r) found.push_back(grid_.RowData(r).idno);
    return found;
  }

  // Stands in for the lookup of list texts and shows which list number and id the grid asked for.
  static std::string listText(int list, int id) {
    return "list " + std::to_string(list) + " id " + std::to_string(id);
  }

  kiwa::TMainGrid grid_;
};

TEST_F(MainGridTest, ADayShowsItsRecordsWithTheirCellsMemoAndMarks) {
  // The update must come before Fill, which reads the records. 133 is an odd record, so it is no
  // alarm row and will be shown.
  ASSERT_TRUE(
      ad4().SQLExec("UPDATE yotei_t SET slistn1=2, chk1=true, memo1='first line' WHERE idno=133"));
  // The column list names six fields, but the grid has seven columns: column 0 is the row number,
  // so field n of the list is in column n.
  EXPECT_EQ(grid_.Columns().columnList, "timeline,gikoku1,koumoku1,koumoku2,slistn1,chk1");
  EXPECT_EQ(grid_.CellText(0, 0) + "," + grid_.CellText(0, 6), "No,済み");

  // Fill returns the row of the record asked for. The even records are alarm rows and left out,
  // which leaves 131, 133, 135, 137 and 139, with 135 in row 3.
  EXPECT_EQ(grid_.Fill(20250301, 20250301, 135, listText), 3);
  EXPECT_EQ(grid_.RecordCount(), 5);
  EXPECT_EQ(shown(), (std::vector<std::string>{
                         "1|2025/3/1|900|item 131 field 0|item 131 field 1|登録なし|",
                         "2|2025/3/1|1100|item 133 field 0|item 133 field 1|list 1 id 2|●",
                         "3|2025/3/1|1300|item 135 field 0|item 135 field 1|登録なし|",
                         "4|2025/3/1|1500|item 137 field 0|item 137 field 1|登録なし|",
                         "5|2025/3/1|1700|item 139 field 0|item 139 field 1|登録なし|"}));
  EXPECT_EQ(grid_.RowData(2).memo1, "first line");
  EXPECT_EQ(grid_.RowData(2).timeline, 20250301);
  EXPECT_EQ(grid_.FieldOf(3), "koumoku1");

  // Checks and today's alarms of this data set mark column 0; a new fill drops both.
  grid_.SetChecked(2, true);
  grid_.SetChecked(4, true);
  grid_.SetChecked(4, false);
  // Both alarms point to records on show, but the second belongs to data set 仕事 while 家庭 is in
  // use, so only row 2 may be marked.
  kiwa::TodayAlarms = {{"データ", 20250301, 1200, 0, "", 133, "家庭", false, ""},
                       {"データ", 20250301, 1200, 0, "", 135, "仕事", false, ""}};
  grid_.MarkAlarms();
  EXPECT_EQ(grid_.CheckedCount(), 1);
  // After the row number comes C for a check and A for an alarm. Row 4 was checked and unchecked
  // again, which leaves a count of 1.
  EXPECT_EQ(grid_.CellText(2, 0) + " " + grid_.CellText(3, 0), "2CA 3");
  // The fourth argument lies in the same year as the period, so the spoken title drops the year.
  // The number of checks is added only when there are some.
  EXPECT_EQ(
      grid_.Title("2025年 3月 1日 土曜  ", 1, 20250301, 20251215, "", "家庭", "キワ３").spoken,
      "  3月 1日 土曜  5件　 (チェック 1件) ");
  kiwa::TodayAlarms.clear();
  // Record 999 is not in this day, so the first row is returned.
  EXPECT_EQ(grid_.Fill(20250301, 20250301, 999, listText), 1);
  grid_.MarkAlarms();
  EXPECT_EQ(grid_.CellText(2, 0), "2");
  EXPECT_EQ(grid_.CheckedCount(), 0);
}

TEST_F(MainGridTest, PeriodsShowTheirDaysWithoutTrashOrAlarmRows) {
  struct Case {
    int32_t start, end;
    int records;
    int64_t first, last;
  };
  // Weeks and months around the trash days 16 and 23 February.
  for (const Case& c :
       {Case{20250224, 20250302, 30, 81, 139}, Case{20250201, 20250228, 55, 11, 129},
        Case{20250301, 20250331, 5, 131, 139}, Case{20240101, 20241231, 0, 0, 0}}) {
    SCOPED_TRACE(c.start);
    grid_.Fill(c.start, c.end, 0, listText);
    // Each day shows five of its ten records. 24 February to 2 March has six days with records, so
    // 30; February has 13 days less 2 in the trash, so 55, starting with record 11 on the 17th.
    EXPECT_EQ(grid_.RecordCount(), c.records);
    EXPECT_EQ(grid_.RowData(1).idno, c.first);
    EXPECT_EQ(grid_.RowData(grid_.RowCount()).idno, c.last);
  }
}

TEST_F(MainGridTest, AnEmptyDayKeepsOneBlankRowAndCountsNothing) {
  // Filling a day with records first proves that the next Fill removes the old rows.
  grid_.Fill(20250301, 20250301, 0, listText);
  EXPECT_EQ(grid_.Fill(20250302, 20250302, 131, listText), 1);
  EXPECT_EQ(grid_.RowCount(), 1);
  EXPECT_EQ(grid_.RecordCount(), 0);
  // Six bars separate seven empty cells: even the row number is blank.
  EXPECT_EQ(shown(), (std::vector<std::string>{"||||||"}));
  EXPECT_EQ(grid_.RowData(1).idno, 0);
  // The blank row stands for no record, so checking it must not count.
  grid_.SetChecked(1, true);
  EXPECT_EQ(grid_.CheckedCount(), 0);
  // The fourth argument is in another year this time, so the spoken title keeps the year. Only the
  // caption adds the data set and program names.
  const kiwa::TGridTitle t =
      grid_.Title("2025年 3月 2日 日曜  ", 1, 20250302, 20240101, "ひな祭り", "家庭", "キワ３");
  EXPECT_EQ(t.spoken, " 2025年 3月 2日 日曜   0件　ひな祭り");
  EXPECT_EQ(t.caption, "2025年 3月 2日 日曜   0件　ひな祭り [家庭] キワ３");
}

TEST_F(MainGridTest, SortSettingsOrderTheRowsAndADamagedOneFallsBackToIdno) {
  kiwa::MainSortField = "gikoku1";
  kiwa::SubSortField = "idno";
  grid_.Fill(20250224, 20250225, 0, listText);
  // Each time occurs once on both days, so idno decides within each pair: 81 and 91 share the
  // first time, 83 and 93 the next.
  EXPECT_EQ(ids(), (std::vector<int64_t>{81, 91, 83, 93, 85, 95, 87, 97, 89, 99}));
  kiwa::SubSortField = "koumoku2";
  EXPECT_EQ(kiwa::GridSortOrder(), "gikoku1, koumoku2");
  // The sort settings become part of the SQL text. A value that is not exactly a field name is
  // dropped, and when neither is usable the order is idno.
  kiwa::MainSortField = "koumoku1 desc; DROP TABLE yotei_t";
  kiwa::SubSortField = "nofield";
  EXPECT_EQ(kiwa::GridSortOrder(), "idno");
  grid_.Fill(20250224, 20250225, 0, listText);
  EXPECT_EQ(ids(), (std::vector<int64_t>{81, 83, 85, 87, 89, 91, 93, 95, 97, 99}));
  // The statement adds idno, memo1 and DELCHK to the shown columns, as row data needs more than
  // the cells. Both ends of the period are included.
  EXPECT_EQ(kiwa::GridStatement("timeline,koumoku1", 20250224, 20250225),
            "SELECT timeline, koumoku1, idno, memo1, DELCHK FROM yotei_t WHERE timeline>=20250224 "
            "and timeline<=20250225 AND DELCHK=False and ArarmChk=false order by idno");
}

TEST_F(MainGridTest, ColumnWidthsAreStoredPerZoomLevelInTheMainWindowsSection) {
  const std::string list = grid_.Columns().columnList;
  // Nothing is stored yet, so the number column and the six fields each get the default of 60.
  EXPECT_EQ(kiwa::LoadGridColumnWidths(list, 1), (std::vector<int>(7, 60)));
  // Column 3 is koumoku1, since column 0 is the row number. The last argument is the zoom level.
  kiwa::SaveGridColumnWidth(list, 3, 150, 2);
  kiwa::SaveGridColumnWidth(list, 0, 40, 2);
  EXPECT_EQ(kiwa::LoadGridColumnWidths(list, 2), (std::vector<int>{40, 60, 60, 150, 60, 60, 60}));
  EXPECT_EQ(kiwa::LoadGridColumnWidths(list, 1)[3], 60);
  // The section joins the other windows' widths, which stay.
  std::string memo2;
  ad4().SQLStrSyutoku2("SELECT memo2 FROM set_t WHERE key='定義設定'", "memo2", memo2);
  // A field keeps one width per zoom level, eight in all, so the 150 for level 2 is in second
  // place.
  EXPECT_EQ(kiwa::ReadSectionValue(memo2, "MainFormpf", "koumoku1", ""),
            "60,150,60,60,60,60,60,60");
  EXPECT_EQ(kiwa::ReadSectionValue(memo2, "入力用", "num", ""), "80,90,100,110,120,130,140,150");
}

TEST(GridColumns, AnExtractionWindowAlwaysShowsTheDate) {
  kiwa::Gdat fields(3);
  fields[0].fieldName = "timeline";
  fields[0].defaultName = "日付";
  fields[1].fieldName = "memo1";
  fields[1].shown = true;
  fields[2].fieldName = "koumoku1";
  fields[2].shownName = "件名";
  fields[2].defaultName = "予定";
  fields[2].shown = true;
  // Without the extraction flag a field that is not marked as shown is left out. The user's name
  // 件名 wins over the default name, while the date falls back to its default. memo1 is marked as
  // shown but gets no column in either set.
  EXPECT_EQ(kiwa::BuildGridColumns(fields, false).header, "No,件名");
  const kiwa::TGridColumnSet set = kiwa::BuildGridColumns(fields, true);
  EXPECT_EQ(set.header, "No,日付,件名");
  EXPECT_EQ(set.columnList, "timeline,koumoku1");
}

TEST(GridCells, EachKindShowsItsText) {
  struct Case {
    const char* field;
    const char* kind;
    kura::Variant value;
    const char* text;
  };
  // The field name matters as well as the kind: timeline and hizuke1 are written as dates, with 0
  // blank and an impossible date left as its digits. For a list, the number at the end of slistn3
  // selects list 3, and id 0 gives the fixed text without a lookup. An empty or unknown kind shows
  // nothing.
  const Case cases[] = {
      {"koumoku1", "E", kura::Variant(std::string("会議")), "会議"},
      {"num1", "N", kura::Variant(int32_t{-12}), "-12"},
      {"koumoku1", "EN", kura::Variant(), ""},
      {"timeline", "E", kura::Variant(int32_t{20240229}), "2024/2/29"},
      {"hizuke1", "E", kura::Variant(int32_t{0}), ""},
      {"hizuke1", "E", kura::Variant(int32_t{20251340}), "20251340"},
      {"chk1", "H", kura::Variant(true), "●"},
      {"chk1", "H", kura::Variant(false), ""},
      {"slistn3", "C", kura::Variant(int32_t{0}), "登録なし"},
      {"slistn3", "C", kura::Variant(int32_t{7}), "list 3 id 7"},
      {"koumoku1", "", kura::Variant(std::string("x")), ""},
      {"koumoku1", "X", kura::Variant(std::string("x")), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kiwa::GridCellText(c.field, c.kind, c.value,
                                 [](int list, int id) {
                                   return "list " + std::to_string(list) + " id " +
                                          std::to_string(id);
                                 }),
              c.text)
        << c.field << " " << c.kind;
  }
}

}  // namespace
}  // namespace kiwa_test
