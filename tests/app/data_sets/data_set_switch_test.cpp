// Switching the data set in use when the chosen one cannot be taken: the data set in use stays.
#include <filesystem>
#include <string>
#include <vector>

#include "app/core/app_settings.h"
#include "app/core/basic_settings.h"
#include "app/core/data_sets.h"
#include "tests/app/data_sets/data_set_fixture.h"
#include "tests/support/file_bytes.h"

namespace kiwa_test {
namespace {

namespace fs = std::filesystem;

class DataSetSwitchTest : public DataSetTest {
 protected:
  DataSetSwitchTest() {
    fs::create_directories(folder_.Path() / "gone");
    fs::create_directories(folder_.Path() / "bare");
    kiwa::DataRoot = kura::ForwardToBackSlashes(folder_.Path().string());
    kiwa::DataPath = folderPath("data");
  }
  ~DataSetSwitchTest() override { kiwa::DataRoot.clear(); }
  void expectUnchanged() {
    EXPECT_EQ(kiwa::DataName, "data");
    EXPECT_EQ(kiwa::DataPath, folderPath("data"));
    EXPECT_EQ(directory(), folderPath("data"));
    EXPECT_FALSE(fs::exists(folder_.Path() / "program" / "Haset.ini"));
  }
};

TEST_F(DataSetSwitchTest, AFolderThatLostItsRecordsIsRefusedWithABox) {
  EXPECT_FALSE(kiwa::ChangeDataSet("gone"));
  EXPECT_EQ(recording_.log,
            (std::vector<std::string>{"box 確認 | データ「gone」が見つかりません。"}));
  expectUnchanged();
}

// A record table without the settings table cannot give its definitions: the engine's error is
// raised and the database is back on the data set in use.
TEST_F(DataSetSwitchTest, DefinitionsThatCannotBeReadLeaveTheDataSetInUse) {
  WriteFile(folder_.Path() / "bare" / "yotei_t.dat", "");
  EXPECT_THROW(kiwa::ChangeDataSet("bare"), std::exception);
  expectUnchanged();
}

}  // namespace
}  // namespace kiwa_test
