// The export of records as CSV and TEXT on the real engine: the texts of each kind of field, the
// files' bytes, names and numbering, a CSV read back by Python's csv module, and the box when no
// file number is free.
#include "app/core/export_records.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/core/field_table.h"
#include "app/core/select_lists.h"
#include "platform/codepage/codepage.h"
#include "tests/app/core/app_data_fixture.h"
#include "tests/support/file_bytes.h"

namespace kiwa_test {
namespace {

struct TValueCase {
  const char* field;
  const char* value;
  const char* csv;
  const char* text;  // the TEXT line with the caption 項目
};

// Selection list 1 holds entry 3 "仕事"; 999 and 1000 name no text.
const TValueCase kValueCases[] = {
    {"num1", "1200", "1200", "項目 : 1200"},
    {"num1", "", "", "項目 : "},
    {"num1", "1,2", "\"1,2\"", "項目 : 1,2"},
    {"timeline", "20250301", "\"2025年 3月 1日\"", ""},
    {"timeline", "20250231", "\"20250231\"", ""},
    {"gikoku1", "930", "\"9時30分\"", "項目 : 9時30分"},
    {"gikoku2", "", "\"\"", "項目 : "},
    {"slistn1", "0", "\"登録なし\"", "項目 : 登録なし"},
    {"slistn1", "", "\"登録なし\"", "項目 : 登録なし"},
    {"slistn1", "3", "\"仕事\"", "項目 : 仕事"},
    {"slistn1", "1003", "\"\"", "項目 : "},
    {"slistn2", "3", "\"\"", "項目 : "},
    {"koumoku1", "言った \"はい\", 次", "\"言った \"\"はい\"\", 次\"",
     "項目 : 言った \"はい\", 次"},
    {"memo1", "一行目\r\n二行目", "\"一行目\r\n二行目\"", "***項目***\r\n一行目\r\n二行目"},
    {"hizuke1", "20250301", "\"20250301\"", "項目 : 20250301"},
};

class ExportTextsTest : public ::testing::Test {
 protected:
  ExportTextsTest() { kiwa::SelectLists[0] = {{3, "仕事", "", true}}; }
  ~ExportTextsTest() override { kiwa::SelectLists[0].clear(); }
};

TEST_F(ExportTextsTest, ValuesOfEachKindOfField) {
  for (const TValueCase& c : kValueCases) {
    SCOPED_TRACE(std::string(c.field) + " " + c.value);
    EXPECT_EQ(kiwa::ExportCsvValue(c.field, c.value), c.csv);
    EXPECT_EQ(kiwa::ExportTextLine(c.field, "項目", c.value), c.text);
  }
}

TEST_F(ExportTextsTest, TextBlockOfARecord) {
  const kiwa::TExportColumns columns = {{"timeline", "日付", true},
                                        {"koumoku1", "予定", true},
                                        {"koumoku2", "場所", false},
                                        {"memo1", "メモ", true}};
  EXPECT_EQ(kiwa::ExportTextBlock(columns, {"20250301", "会議", "持ち物\r\n傘"}, "日付", 20250301),
            "日付 :2025年 3月 1日(土)\r\n予定 : 会議\r\n***メモ***\r\n持ち物\r\n傘");
}

class ExportRecordsTest : public AppDataTest {
 protected:
  ExportRecordsTest() {
    kiwa::TextOutputFolder = folderPath("out");
    kiwa::TodayInt = 20250301;
    kiwa::FieldTable.clear();
    kiwa::AD4->NonComitSQLExec(
        "CREATE TABLE yotei_t (idno AUTOINC, timeline INTEGER, gikoku1 INTEGER, "
        "koumoku1 VARCHAR(100), slistn1 INTEGER, num1 INTEGER, memo1 MEMO)");
    kiwa::AD4->SQLExec(
        "INSERT INTO yotei_t (timeline, gikoku1, koumoku1, slistn1, num1) VALUES (20250301, 930, "
        "'会議', 0, 1200)\r\n"
        "INSERT INTO yotei_t (timeline, gikoku1, koumoku1, slistn1, num1) VALUES (20250302, 1405, "
        "'通院', 0, 0)\r\n"
        "INSERT INTO yotei_t (timeline, gikoku1, koumoku1, slistn1, num1) VALUES (20250303, 0, "
        "'買い物', 0, 5)");
    kiwa::AD4->ParamdataSave("UPDATE yotei_t SET memo1=:memo WHERE idno=1", "memo",
                             {"持ち物\r\n傘"});
  }
  ~ExportRecordsTest() override {
    kiwa::TextOutputFolder.clear();
    kiwa::TodayInt = 0;
  }
  std::filesystem::path dayFolder(const char* kind) const {
    return folder_.Path() / "out" / "KIWA3TEXT" / kind / "20250301";
  }
  // The file's Shift-JIS bytes as UTF-8.
  static std::string textOf(const std::filesystem::path& file) {
    return kura::Cp932ToUtf8(ReadFile(file));
  }
};

const kiwa::TExportColumns kDateAndText = {{"timeline", "日付", true}, {"koumoku1", "内容", true}};

// The captions, then one line per record; every line ends in CR LF, the bytes are Shift-JIS.
TEST_F(ExportRecordsTest, CsvOfTwoRecords) {
  const std::vector<std::string> written = kiwa::ExportRecordIds({1, 2}, kDateAndText, true, "");
  const std::filesystem::path file = dayFolder("CSV") / "001.csv";
  ASSERT_EQ(written,
            std::vector<std::string>{folderPath("out") + "\\KIWA3TEXT\\CSV\\20250301\\001.csv"});
  EXPECT_EQ(ReadFile(file), kura::Utf8ToCp932("\"日付\",\"内容\"\r\n"
                                              "\"2025年 3月 1日\",\"会議\"\r\n"
                                              "\"2025年 3月 2日\",\"通院\"\r\n"));
  // Without records: the header alone, under the next number.
  kiwa::ExportRecordIds({}, kDateAndText, true, "");
  EXPECT_EQ(textOf(dayFolder("CSV") / "002.csv"), "\"日付\",\"内容\"\r\n");
}

// Values holding quotes, commas and line ends come back whole from a standard CSV reader; the
// line ends inside them are CR LF like every other.
TEST_F(ExportRecordsTest, CsvReadsBackFieldForField) {
  kiwa::AD4->ParamdataSave("UPDATE yotei_t SET koumoku1=:k WHERE idno=2", "k",
                           {"彼は \"来る\", と言った"});
  kiwa::AD4->ParamdataSave("UPDATE yotei_t SET memo1=:m WHERE idno=2", "m", {"a,\"b\"\nc\rd"});
  const kiwa::TExportColumns columns = {{"num1", "金額", true},
                                        {"koumoku1", "予定, \"主\"", true},
                                        {"memo1", "メモ", true},
                                        {"slistn1", "分類", true}};
  kiwa::ExportRecordIds({1, 2}, columns, true, "");
  const std::string file = (dayFolder("CSV") / "001.csv").string();
  const std::string command =
      "/usr/bin/python3 -c \"import csv,sys\n"
      "rows=list(csv.reader(open(sys.argv[1],encoding='cp932',newline='')))\n"
      "sys.stdout.buffer.write('#'.join('|'.join(r) for r in rows).encode())\" '" +
      file + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  ASSERT_EQ(pclose(pipe), 0) << output;
  EXPECT_EQ(output,
            "金額|予定, \"主\"|メモ|分類#"
            "1200|会議|持ち物\r\n傘|登録なし#"
            "0|彼は \"来る\", と言った|a,\"b\"\r\nc\r\nd|登録なし");
}

// One file per record numbered in order, a second run going on from the next number; the records
// of another day's folder or of the CSV folder do not count.
TEST_F(ExportRecordsTest, EachRecordItsOwnTextFile) {
  const kiwa::TExportColumns columns = {{"timeline", "日付", true},
                                        {"gikoku1", "開始", true},
                                        {"koumoku1", "予定", true},
                                        {"slistn1", "分類", true},
                                        {"memo1", "メモ", true}};
  kiwa::ExportRecordIds({1, 2, 3}, columns, false, "個別書出");
  // A missing record is skipped.
  kiwa::ExportRecordIds({3, 99}, columns, false, "個別書出");
  EXPECT_EQ(FileNamesIn(dayFolder("TEXT")),
            (std::vector<std::string>{"個別書出_001.txt", "個別書出_002.txt", "個別書出_003.txt",
                                      "個別書出_004.txt"}));
  EXPECT_EQ(ReadFile(dayFolder("TEXT") / "個別書出_001.txt"),
            kura::Utf8ToCp932("日付 :2025年 3月 1日(土)\r\n開始 : 9時30分\r\n予定 : 会議\r\n"
                              "分類 : 登録なし\r\n***メモ***\r\n持ち物\r\n傘\r\n"));
  EXPECT_EQ(textOf(dayFolder("TEXT") / "個別書出_002.txt"),
            "日付 :2025年 3月 2日(日)\r\n開始 : 14時 5分\r\n予定 : 通院\r\n分類 : 登録なし\r\n"
            "***メモ***\r\n");
  EXPECT_EQ(textOf(dayFolder("TEXT") / "個別書出_003.txt"),
            textOf(dayFolder("TEXT") / "個別書出_004.txt"));
}

// All records in one file, an empty line between them; without the date among the columns the
// header still names the record's date, with the field definitions' name of the date.
TEST_F(ExportRecordsTest, RecordsJoinedInOneTextFile) {
  kiwa::FieldTable =
      kiwa::ParseFieldDefinitions("[1]\r\ntimeline=規定=日付,名称=年月日\r\n[END]", "1");
  kiwa::ExportRecordIds({2, 1}, {{"koumoku1", "予定", true}}, false, "連結書出");
  kiwa::FieldTable.clear();
  EXPECT_EQ(FileNamesIn(dayFolder("TEXT")), std::vector<std::string>{"連結書出_001.txt"});
  EXPECT_EQ(textOf(dayFolder("TEXT") / "連結書出_001.txt"),
            "年月日 :2025年 3月 2日(日)\r\n予定 : 通院\r\n\r\n"
            "年月日 :2025年 3月 1日(土)\r\n予定 : 会議\r\n");
  // Another mode, or no record to join, writes nothing.
  EXPECT_TRUE(kiwa::ExportRecordIds({1}, kDateAndText, false, "書出").empty());
  EXPECT_TRUE(kiwa::ExportRecordIds({99}, kDateAndText, false, "連結書出").empty());
  EXPECT_EQ(FileNamesIn(dayFolder("TEXT")).size(), 1u);
  EXPECT_TRUE(ui_.boxes.empty());
}

// A character that Shift-JIS lacks stops the export before any of its files is written, and the
// error names it.
TEST_F(ExportRecordsTest, ACharacterShiftJisLacks) {
  kiwa::AD4->ParamdataSave("UPDATE yotei_t SET koumoku1=:k WHERE idno=2", "k", {"晴れ😀です"});
  try {
    kiwa::ExportRecordIds({1, 2}, kDateAndText, false, "個別書出");
    FAIL() << "no error";
  } catch (const kura::EInOutError& e) {
    EXPECT_STREQ(e.what(), "「😀」はShift-JISで書けない文字のため、何も書き出しませんでした。");
  }
  EXPECT_TRUE(FileNamesIn(dayFolder("TEXT")).empty());
}

// Free numbers are looked up without regard to letter case; when they do not suffice for every
// file of an export, or none is left, a box says so and nothing is written.
TEST_F(ExportRecordsTest, NoFreeNumberLeft) {
  std::filesystem::create_directories(dayFolder("TEXT"));
  for (int i = 1; i <= 999; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%03d.TXT", i);
    // Two numbers stay free.
    if (i != 5 && i != 700) std::ofstream(dayFolder("TEXT") / (std::string("個別書出_") + name));
  }
  EXPECT_TRUE(kiwa::ExportRecordIds({1, 2, 3}, kDateAndText, false, "個別書出").empty());
  EXPECT_EQ(FileNamesIn(dayFolder("TEXT")).size(), 997u);
  // Two files fit; then every number is taken.
  const std::string folder = folderPath("out") + "\\KIWA3TEXT\\TEXT\\20250301";
  EXPECT_EQ(
      kiwa::ExportRecordIds({1, 2}, kDateAndText, false, "個別書出"),
      (std::vector<std::string>{folder + "\\個別書出_005.txt", folder + "\\個別書出_700.txt"}));
  EXPECT_EQ(kiwa::ExportRecordIds({1}, kDateAndText, false, "連結書出").size(), 1u);
  EXPECT_TRUE(kiwa::ExportRecordIds({1}, kDateAndText, false, "個別書出").empty());
  EXPECT_EQ(FileNamesIn(dayFolder("TEXT")).size(), 1000u);
  const std::string box = "書き出し先フォルダ " + folder +
                          " では、ファイル番号001～999の空きが足りないため、何も書き出しませんでし"
                          "た。不要なファイルを移すか削除してから、もう一度書き出してください。";
  EXPECT_EQ(ui_.boxes, (std::vector<std::string>{box, box}));
}

}  // namespace
}  // namespace kiwa_test
