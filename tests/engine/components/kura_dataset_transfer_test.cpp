// Import, export and table streams of the cursor dataset: an export imported into an empty table
// and a stream saved and loaded give the same rows, an import field list with a name the table
// lacks skips that column, a save replaces the stream's content and a load reads it from its
// start; each on a local session and on a remote one against the real server.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/components/kura_dataset.h"
#include "platform/dataset/memory_stream.h"
#include "platform/dataset/string_list.h"
#include "tests/engine/components/dataset_fixture.h"

namespace kiwa_test {
namespace {

class KuraDataSetTransferTest : public DataSetTest {
 protected:
  // pairs: ID, NAME, N, MEMO; three rows, one with nulls and quotes.
  void makePairs(const std::string& name, bool filled) {
    run("CREATE TABLE " + name +
        " (ID INTEGER, NAME VARCHAR(10), N INTEGER, D DATE, "
        "PRIMARY KEY (ID))");
    if (!filled) return;
    run("INSERT INTO " + name + " VALUES (1, 'one', 10, '2024-02-29')");
    run("INSERT INTO " + name + " VALUES (2, 'say \"hi\"', NULL, NULL)");
    run("INSERT INTO " + name + " VALUES (3, NULL, -5, '1999-12-31')");
  }
  // Every row as "ID|NAME|N|D" (null as "-").
  static std::vector<std::string> rows(kura::TDataSet& t) {
    std::vector<std::string> all;
    for (t.First(); !t.Eof(); t.Next()) {
      std::string row;
      for (const char* name : {"ID", "NAME", "N", "D"}) {
        kura::TField* field = t.FieldByName(name);
        row += (row.empty() ? "" : "|") + (field->IsNull() ? "-" : field->AsString());
      }
      all.push_back(row);
    }
    return all;
  }
  // The open datasets of a filled table source and an empty one, target, of the same structure.
  std::pair<TTestTable&, TTestTable&> openSourceAndTarget() {
    makePairs("source", true);
    makePairs("target", false);
    TTestTable& source = table("source");
    TTestTable& target = table("target");
    source.Open();
    target.Open();
    return {source, target};
  }
  std::string file(const std::string& name) const { return folderPath("data") + "\\" + name; }
};

TEST_P(KuraDataSetTransferTest, ExportThenImportIntoAnEmptyTableGivesTheSameRows) {
  auto [source, target] = openSourceAndTarget();
  int progress = 0;
  source.OnExportProgress = [&](kura::TObject*, uint16_t) { ++progress; };
  for (bool headers : {false, true}) {
    SCOPED_TRACE(headers);
    run("DELETE FROM target");
    target.Refresh();
    source.ExportTable(file("pairs.csv"), ';', headers, nullptr, "yyyy-mm-dd", "hh:nn:ss", '.');
    // With headers the file names the columns and a given list is ignored.
    kura::TStringList ignored;
    ignored.Add("N");
    target.ImportTable(file("pairs.csv"), ';', headers, headers ? &ignored : nullptr, "yyyy-mm-dd",
                       "hh:nn:ss", '.');
    EXPECT_EQ(rows(target), rows(source));
  }
  EXPECT_GT(progress, 0);
  // A list names the exported columns; a name the table lacks is refused.
  kura::TStringList names;
  names.Add("N");
  names.Add("ID");
  source.ExportTable(file("two.csv"), ',', false, &names, "", "", '.');
  std::ifstream text(folder_.Path() / "data" / "two.csv");
  std::string first;
  std::getline(text, first);
  EXPECT_EQ(first, "10,1\r");
  names.Add("Nope");
  EXPECT_NE(
      engineCodeOf([&] { source.ExportTable(file("x.csv"), ',', false, &names, "", "", '.'); }), 0);
}

TEST_P(KuraDataSetTransferTest, ImportSkipsTheColumnOfANameTheTableLacks) {
  makePairs("target", false);
  {
    std::ofstream text(folder_.Path() / "data" / "in.csv", std::ios::binary);
    text << "7,nobody,x,70\r\n8,nobody,y,80\r\n";
  }
  TTestTable& target = table("target");
  target.Open();
  kura::TStringList names;
  for (const char* name : {"ID", "Unknown", "NAME", "N"}) names.Add(name);
  target.ImportTable(file("in.csv"), ',', false, &names, "", "", '.');
  EXPECT_EQ(rows(target), (std::vector<std::string>{"7|x|70|-", "8|y|80|-"}));
  // A closed dataset has no cursor to work on.
  target.Close();
  EXPECT_EQ(messageOf([&] { target.ImportTable(file("in.csv"), ',', false, &names, "", "", '.'); }),
            "データセットは閉じているため, この操作は実行できません");
}

TEST_P(KuraDataSetTransferTest, StreamSaveThenLoadGivesTheSameRowsWhateverTheStreamHeld) {
  auto [source, target] = openSourceAndTarget();
  kura::TMemoryStream stream;
  const std::string junk(100000, 'j');
  stream.WriteBuffer(junk.data(), junk.size());
  stream.SetPosition(500);
  source.SaveToStream(stream);
  const int64_t size = stream.Size();
  EXPECT_LT(size, int64_t(junk.size()));  // the old content is gone, not overwritten in part
  EXPECT_EQ(stream.Position(), size);
  kura::TMemoryStream again;
  source.SaveToStream(again);
  EXPECT_EQ(again.Bytes(), stream.Bytes());

  stream.SetPosition(size / 2);  // loading reads from the start
  target.LoadFromStream(stream);
  EXPECT_EQ(rows(target), rows(source));
  EXPECT_EQ(target.RecordCount(), 3);
  // A stream that is not sound raises the engine's error; the dataset stays usable.
  kura::TMemoryStream bad;
  bad.WriteBuffer("not a table stream", 18);
  EXPECT_NE(engineCodeOf([&] { target.LoadFromStream(bad); }), 0);
  EXPECT_EQ(target.RecordCount(), 3);
  EXPECT_EQ(target.State(), kura::dsBrowse);
}

INSTANTIATE_TEST_SUITE_P(Sessions, KuraDataSetTransferTest,
                         ::testing::Values(kura::stLocal, kura::stRemote), sessionName);

}  // namespace
}  // namespace kiwa_test
