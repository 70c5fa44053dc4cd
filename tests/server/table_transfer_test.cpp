// Import and export of delimited text files through a cursor of a local and of a remote session
// (kurasrv): the exact bytes of an export, a round trip over every scalar type, line ends at a
// chunk boundary, LF-only files, the parser's errors with their line and column, and file names
// outside the server's database folders.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/library/engine_error.h"
#include "engine/library/engine_error_codes.h"
#include "engine/library/exp_convert.h"
#include "engine/library/little_endian.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "tests/server/made_tables_fixture.h"
#include "tests/support/error_code_of.h"
#include "tests/support/file_bytes.h"
#include "tests/support/record_table.h"

namespace kura {
namespace {

using kiwa_test::ErrorCodeOf;

using kiwa_test::ReadFile;
using kiwa_test::WriteFile;

class TableTransferTest : public kiwa_test::MadeTablesTest {
 protected:
  // The name as the engine takes it, with a backslash. systemPath gives the same file as a path
  // for the standard library, so a test can write a file there and let the cursor import it, or
  // read back what the cursor exported.
  std::string path(const std::string& file) const { return dataFolder() + "\\" + file; }
  std::filesystem::path systemPath(const std::string& file) const {
    return folder_.Path() / "data" / file;
  }
  // The pair table: ID Integer, NAME String(10).
  void makePairs() {
    makeTable("pairs", {NewFieldDescriptor(1, "ID", edtInteger),
                        NewFieldDescriptor(2, "NAME", edtString, 10)});
  }
  // Collects the descriptors in the order of the names given, which becomes the order of the
  // columns in the file. The comparison is exact and a name without a match is passed over
  // silently, so a misspelt name shows up as a missing column and not as an error here.
  TTextTransfer transfer(const std::string& file, const TDataCursor& cursor,
                         std::vector<std::string> names) {
    TTextTransfer t;
    t.fileName = path(file);
    for (const std::string& name : names) {
      for (const TFieldDescriptor& d : cursor.CursorFields()) {
        if (d.name == name) t.fields.push_back(d);
      }
    }
    return t;
  }
  // A remote session returns 0 from ImportTable and ExportTable however many rows went through.
  // The tests therefore also check the file's bytes or the table's record count, which hold for
  // both sessions.
  uint32_t expected(uint32_t local) const { return GetParam() == stRemote ? 0 : local; }
};

TEST_P(TableTransferTest, ExportWritesQuotedStringsAndEmptyNulls) {
  makePairs();
  TDataCursor& cursor = openTable("pairs");
  TTextTransfer t = transfer("pairs.csv", cursor, {"ID", "NAME"});
  t.headerLine = true;
  // Exporting an empty table is no error: the file is created and holds the header line alone.
  EXPECT_EQ(cursor.ExportTable(t), expected(0));
  EXPECT_EQ(ReadFile(systemPath("pairs.csv")), "ID,NAME\r\n");

  // The second row never sets NAME, which leaves it NULL.
  for (auto [id, name] : {std::pair<int, const char*>{1, "a\"b"}, {2, nullptr}}) {
    std::vector<uint8_t> record(cursor.RecordSize(), 0);
    cursor.InitRecord(record.data());
    kiwa_test::SetInteger(cursor, record, 1, id);
    if (name != nullptr) kiwa_test::SetText(cursor, record, 2, name);
    cursor.AppendRecord(record.data());
  }
  EXPECT_EQ(cursor.ExportTable(t), expected(2));
  // The quote inside a"b is doubled and the String is put in quotes, while the Integer stands
  // bare. The NULL leaves nothing after the comma, not even a pair of quotes. The header appears
  // once, so the second export replaced the file of the first.
  EXPECT_EQ(ReadFile(systemPath("pairs.csv")), "ID,NAME\r\n1,\"a\"\"b\"\r\n2,\r\n");

  // An export needs its field list and does not fall back on all the columns. An import can do
  // without one, provided the file has a header line.
  t.fields.clear();
  EXPECT_EQ(ErrorCodeOf([&] { cursor.ExportTable(t); }), KURA_EXPORTERROR);
}

// Every scalar type; Strings with quotes of both kinds, the delimiter and leading blanks.
std::vector<TFieldDescriptor> ScalarFields() {
  std::vector<TFieldDescriptor> fields = {
      NewFieldDescriptor(1, "S", edtString, 40), NewFieldDescriptor(2, "D", edtDate),
      NewFieldDescriptor(3, "B", edtBoolean),    NewFieldDescriptor(4, "SI", edtSmallInt),
      NewFieldDescriptor(5, "I", edtInteger),    NewFieldDescriptor(6, "F", edtFloat),
      NewFieldDescriptor(7, "BC", edtBcd),       NewFieldDescriptor(8, "BY", edtBytes, 8),
      NewFieldDescriptor(9, "T", edtTime),       NewFieldDescriptor(10, "TS", edtTimestamp),
      NewFieldDescriptor(11, "W", edtWord),      NewFieldDescriptor(12, "L", edtLargeInt)};
  // The list counts from 0, so this is field 7, BC. Its two decimals must agree with the scale
  // that FillScalarRecord passes when it converts the BCD text.
  fields[6].decimals = 2;
  return fields;
}

// Fills one record with values that depend on i alone, so a failing row can be made again from its
// number. The function returns void because ASSERT_TRUE needs that; a failure there leaves only
// this function, and the calling test goes on.
void FillScalarRecord(TDataCursor& cursor, std::vector<uint8_t>& record, int i) {
  cursor.InitRecord(record.data());
  const std::string texts[] = {"  lead", "semi;colon", "dq\"x\"", "ap'o''s", "plain", "é日本"};
  uint8_t v[40] = {};
  // Takes its value from the shared buffer v, so each value must be encoded into v before the call
  // for its field. The next value overwrites it.
  const auto set = [&](int field) { cursor.SetFieldValue(field, record.data(), false, false, v); };
  std::string s = texts[i % 6] + std::to_string(i);
  std::memcpy(v, s.c_str(), s.size() + 1);
  set(1);
  EncodeFixed32(v, static_cast<uint32_t>(730000 + i * 37));
  set(2);
  EncodeFixed16(v, static_cast<uint16_t>(i % 2));
  set(3);
  // Runs from -20000 at i = 0 to 6069 at i = 199, which stays within 16 bits and covers both
  // signs.
  EncodeFixed16(v, static_cast<uint16_t>(static_cast<int16_t>(i * 131 - 20000)));
  set(4);
  EncodeFixed32(v, static_cast<uint32_t>(i * 1234567 - 100000000));
  set(5);
  if (i % 7 != 3) {                            // a NULL now and then
    EncodeDouble(v, (i - 100) * 0.125 + 0.5);  // well within 15 digits
    set(6);
  }
  // BCD from its text through the library's conversion (the value i * 1.25 - 100).
  std::memset(v, 0, sizeof v);
  // Puts the text together from integers, without rounding: i = 81 gives 10125, hence 101 - 100 =
  // 1 before the point and 25 after it, "1.25".
  std::string bcd = std::to_string(i * 125 / 100 - 100) + "." + std::to_string(i * 125 % 100 / 10) +
                    std::to_string(i * 125 % 10);
  // The parts do not add up for a negative value with a fraction: i = 1 would give "-99.25" where
  // the value is -98.75. Such rows leave BC unset. Negative whole values such as "-95.00" at i = 4
  // are kept.
  if (i * 125 / 100 - 100 < 0 && i * 125 % 100 != 0) bcd = "";
  if (!bcd.empty()) {
    std::vector<uint8_t> text(64, 0);
    std::memcpy(text.data(), bcd.c_str(), bcd.size());
    // Converts in place: the buffer holds the text before the call and the 34 bytes of the BCD
    // after it, which is why SetFieldValue then reads from the same buffer.
    ASSERT_TRUE(ConvertFieldValue(edtString, 64, 0, edtBcd, 34, 2, text.data(), text.size()));
    cursor.SetFieldValue(7, record.data(), false, false, text.data());
  }
  std::memset(v, 0, sizeof v);
  std::string bytes = "b" + std::to_string(i);
  // The field is 8 bytes wide and "b199" fills four of them. The rest are zeroes from the memset,
  // so the comparison of raw bytes has a defined tail.
  std::memcpy(v, bytes.c_str(), bytes.size());
  set(8);
  EncodeFixed32(v, static_cast<uint32_t>((i * 7919) % 86400000));
  set(9);
  EncodeDouble(v, 63000000000000.0 + i * 86400123.0);
  set(10);
  // Reaches 59700 at i = 199. From i = 110 on the values exceed 32767, so a Word treated as a
  // signed number would not survive the round trip.
  EncodeFixed16(v, static_cast<uint16_t>(i * 300));
  set(11);
  // From i = 1 on the product lies outside the range of 32 bits; at i = 199 it is -19654320988099.
  EncodeFixed64(v, static_cast<uint64_t>(static_cast<int64_t>(i) * -98765432101LL));
  set(12);
}

TEST_P(TableTransferTest, RoundTripOverEveryScalarType) {
  makeTable("source", ScalarFields());
  makeTable("target", ScalarFields());
  TDataCursor& source = openTable("source");
  std::vector<uint8_t> record(source.RecordSize(), 0);
  for (int i = 0; i < 200; ++i) {
    FillScalarRecord(source, record, i);
    source.AppendRecord(record.data());
  }
  std::vector<std::string> names;
  for (const TFieldDescriptor& d : source.CursorFields()) names.push_back(d.name);
  TTextTransfer t = transfer("scalars.txt", source, names);
  // With a comma as the decimal separator the fields need another delimiter. The semicolon also
  // occurs inside some of the texts, as in "semi;colon1", which only come back whole if their
  // quotes are respected.
  t.delimiter = ';';
  t.decimalSeparator = ',';
  t.dateFormat = "yyyy-mm-dd";
  // The thousandths must be in the text, or the times would come back rounded and the comparison
  // of bytes would fail.
  t.timeFormat = "hh:nn:ss.zzz";
  t.headerLine = true;
  t.reportProgress = true;
  std::vector<int> percents;
  source.SetProgressCallback(&percents, [](void* owner, int percent) {
    static_cast<std::vector<int>*>(owner)->push_back(percent);
  });
  EXPECT_EQ(source.ExportTable(t), expected(200));
  ASSERT_FALSE(percents.empty());
  EXPECT_EQ(percents.back(), 100);

  TDataCursor& target = openTable("target");
  // With no fields given, the import takes its columns from the header line that the export wrote.
  // The other settings stay the same, since the text can only be read with the separators and
  // formats it was written with.
  t.fields.clear();
  EXPECT_EQ(target.ImportTable(t), expected(200));
  ASSERT_EQ(target.GetTotalRecordCount(), 200u);
  source.SetToBegin();
  target.SetToBegin();
  std::vector<uint8_t> a(source.RecordSize(), 0);
  std::vector<uint8_t> b(target.RecordSize(), 0);
  for (int row = 0; row < 200; ++row) {
    ASSERT_EQ(source.GetNextRecord(a.data()), 0);
    ASSERT_EQ(target.GetNextRecord(b.data()), 0);
    for (int f = 1; f <= source.FieldCount(); ++f) {
      const TFieldDescriptor& d = source.CursorFields()[f - 1];
      // Compares the raw bytes of the record buffers and not converted values, so a difference
      // that a conversion would hide still counts.
      EXPECT_EQ(
          std::vector<uint8_t>(a.begin() + d.offset, a.begin() + d.offset + d.physicalSize + 1),
          std::vector<uint8_t>(b.begin() + d.offset, b.begin() + d.offset + d.physicalSize + 1))
          << "row " << row << " field " << d.name;
    }
  }
}

TEST_P(TableTransferTest, LineEndsAtTheChunkBoundaryLfOnlyAndAtTheEnd) {
  makeTable("lines",
            {NewFieldDescriptor(1, "N", edtInteger), NewFieldDescriptor(2, "T", edtString, 200)});
  TDataCursor& cursor = openTable("lines");
  // Lines of 100 bytes up to the boundary; then a line whose CR is the chunk's last byte.
  std::string text;
  int n = 0;
  // Stops at 65400 bytes, after 654 lines, because another line would pass the limit of 65486.
  // That leaves room for one longer line that ends exactly at the boundary.
  while (text.size() + 100 <= 65536 - 50) {
    const std::string number = std::to_string(++n);
    std::string line = number + "," + std::string(100 - 2 - 1 - number.size(), 'x');
    text += line + "\r\n";
  }
  std::string last = std::to_string(++n) + ",";
  last += std::string(65535 - text.size() - last.size(), 'y');
  text += last + "\r\n";
  ASSERT_EQ(text[65535], '\r');
  ASSERT_EQ(text[65536], '\n');
  text += std::to_string(++n) + ",after\n";
  text += std::to_string(++n) + ",\"lf only\"\n";
  text += std::to_string(++n) + ",no line end";
  WriteFile(systemPath("lines.txt"), text);

  TTextTransfer t = transfer("lines.txt", cursor, {"N", "T"});
  EXPECT_EQ(cursor.ImportTable(t), expected(static_cast<uint32_t>(n)));
  ASSERT_EQ(cursor.GetTotalRecordCount(), static_cast<uint32_t>(n));
  std::vector<uint8_t> record(cursor.RecordSize(), 0);
  cursor.SetToBegin();
  std::vector<std::string> values;
  for (int i = 1; i <= n; ++i) {
    ASSERT_EQ(cursor.GetNextRecord(record.data()), 0);
    bool isNull = false;
    std::vector<uint8_t> value(256, 0);
    cursor.GetFieldValue(2, record.data(), isNull, value.data());
    values.emplace_back(reinterpret_cast<const char*>(value.data()));
    // The number in each row equals its position, so a line that was split, lost or read twice at
    // the boundary shows at the first row it displaces.
    EXPECT_EQ(kiwa_test::GetInteger(cursor, record, 1), i) << values.back();
  }
  // With n = 658 the list index n - 4 is 654, the row numbered 655 that straddles the boundary.
  // The three rows after it end in a bare LF, in a bare LF after a quoted value, and in no line
  // end at all.
  EXPECT_EQ(values[n - 4], last.substr(last.find(',') + 1));
  EXPECT_EQ(values[n - 3], "after");
  EXPECT_EQ(values[n - 2], "lf only");
  EXPECT_EQ(values[n - 1], "no line end");
}

TEST_P(TableTransferTest, HeaderLinesAndEmptyLines) {
  makePairs();
  TDataCursor& cursor = openTable("pairs");
  // The header names the columns in lower case and in another order than the table, so values must
  // go by name. The empty line between the rows yields no record, and single quotes enclose a
  // value as double quotes do.
  WriteFile(systemPath("h.csv"), "name,id\r\n\"x\",5\r\n\r\n'y',6\r\n");
  TTextTransfer t;
  t.fileName = path("h.csv");
  t.headerLine = true;
  EXPECT_EQ(cursor.ImportTable(t), expected(2));
  std::vector<uint8_t> record(cursor.RecordSize(), 0);
  cursor.SetToBegin();
  ASSERT_EQ(cursor.GetNextRecord(record.data()), 0);
  EXPECT_EQ(kiwa_test::GetInteger(cursor, record, 1), 5);
  EXPECT_EQ(kiwa_test::GetText(cursor, record, 2), "x");
  ASSERT_EQ(cursor.GetNextRecord(record.data()), 0);
  EXPECT_EQ(kiwa_test::GetText(cursor, record, 2), "y");
  EXPECT_NE(cursor.GetNextRecord(record.data()), 0);

  WriteFile(systemPath("h.csv"), "");
  // A file without a single byte imports nothing and is no error, even though a header line is
  // announced. An empty first line, by contrast, is refused, as the next test shows.
  EXPECT_EQ(cursor.ImportTable(t), 0u);
}

TEST_P(TableTransferTest, ErrorsNameTheirLineAndColumn) {
  using namespace std::string_literals;
  makePairs();
  TDataCursor& cursor = openTable("pairs");
  // A message of nullptr or a line of 0 means that this part is not checked. Lines and columns
  // count from 1: in "2,b,c" the surplus value c stands in column 5, and in "2,'b" the quote that
  // is never closed stands in column 3.
  struct TCase {
    // A std::string because one text has a zero byte in the middle. The suffix s on that literal
    // keeps all seven bytes; as a plain C string it would end after "1,a".
    std::string text;
    bool header;
    uint16_t code;
    const char* message;
    int line;
    int column;
  } cases[] = {
      {"1,a\r\n2,b,c\r\n", false, KURA_IMPORTERROR, "Invalid number of fields in import data", 2,
       5},
      {"1,a\r\n2,'b\r\n", false, KURA_IMPORTERROR, "Expected ' but instead found ' in import data",
       2, 3},
      {"1,a\r2,b\r\n", false, KURA_IMPORTERROR, "Expected \n but instead found 2 in import data", 1,
       5},
      {"x,a\r\n", false, KURA_IMPORTERROR, "Invalid expression x found  in import data", 1, 1},
      {"\r\n1,a\r\n", true, KURA_IMPORTERROR, "No fields specified in import data", 1, 2},
      {"ID,NOPE\r\n", true, KURA_OUTOFRANGE, nullptr, 0, 0},
      {"1,a\0b\r\n"s, false, KURA_IMPORTERROR, "Invalid expression  found  in import data", 1, 4},
  };
  for (const TCase& c : cases) {
    WriteFile(systemPath("e.csv"), c.text);
    TTextTransfer t = transfer("e.csv", cursor, {"ID", "NAME"});
    // The header cases must take their columns from the file, as a field list given here would
    // hide what the header line says.
    if (c.header) t.fields.clear();
    t.headerLine = c.header;
    try {
      cursor.ImportTable(t);
      // Reached only if the import did not throw, which is a failure for each of these texts.
      ADD_FAILURE() << c.text;
    } catch (const EKuraEngineError& error) {
      EXPECT_EQ(error.ErrorCode(), c.code) << c.text;
      if (c.message != nullptr) {
        EXPECT_EQ(error.Context().message, c.message) << c.text;
      }
      if (c.line != 0) {
        EXPECT_EQ(error.Context().line, c.line) << c.text;
        EXPECT_EQ(error.Context().column, c.column) << c.text;
      }
    }
  }
  // Without fields and without a header line nothing can be imported.
  TTextTransfer none;
  // The file exists since the loop wrote it, so the error comes from the lacking columns and not
  // from a missing file.
  none.fileName = path("e.csv");
  EXPECT_EQ(ErrorCodeOf([&] { cursor.ImportTable(none); }), KURA_IMPORTERROR);
}

TEST_P(TableTransferTest, RemoteFileNamesStayInTheDatabaseFolders) {
  if (GetParam() != stRemote) GTEST_SKIP() << "a rule of the server";
  makePairs();
  TDataCursor& cursor = openTable("pairs");
  // An absolute name beside the data folder. The loop then reaches the same file by ".." after the
  // folder's full name and by ".." in a relative name.
  const std::string outside = ForwardToBackSlashes((folder_.Path() / "outside.csv").string());
  for (const std::string& name :
       {outside, dataFolder() + "\\..\\outside.csv", std::string("..\\outside.csv")}) {
    TTextTransfer t = transfer("x", cursor, {"ID"});
    t.fileName = name;
    EXPECT_EQ(ErrorCodeOf([&] { cursor.ExportTable(t); }), KURA_OSEACCES) << name;
  }
  // Nor through a link that leads out of the folder.
  std::filesystem::create_directory_symlink(folder_.Path(), systemPath("link"));
  TTextTransfer linked = transfer("x", cursor, {"ID"});
  // This name has no ".." and looks like a file in a subfolder; only following the link shows that
  // it leads out.
  linked.fileName = "link\\outside.csv";
  EXPECT_EQ(ErrorCodeOf([&] { cursor.ExportTable(linked); }), KURA_OSEACCES);
  // All four refused names lead to this one file, so a single check shows that none of the exports
  // created it before failing.
  EXPECT_FALSE(std::filesystem::exists(folder_.Path() / "outside.csv"));
  // A bare name lies in the database's folder.
  TTextTransfer t = transfer("x", cursor, {"ID"});
  t.fileName = "inside.csv";
  cursor.ExportTable(t);
  EXPECT_TRUE(std::filesystem::exists(systemPath("inside.csv")));
  std::filesystem::create_directories(systemPath("sub"));
  // A subfolder of the database's folder is allowed, so the rule concerns where a name leads and
  // not whether it contains a backslash. The folder is created beforehand.
  t.fileName = "sub\\deeper.csv";
  cursor.ExportTable(t);
  EXPECT_TRUE(std::filesystem::exists(systemPath("sub") / "deeper.csv"));
}

INSTANTIATE_TEST_SUITE_P(Sessions, TableTransferTest, ::testing::Values(stLocal, stRemote),
                         [](const auto& info) {
                           return std::string(info.param == stLocal ? "Local" : "Remote");
                         });

}  // namespace
}  // namespace kura
