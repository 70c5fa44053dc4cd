#include "app/core/data_sets.h"

#include "app/core/AD4PF.h"
#include "app/core/app_settings.h"
#include "app/core/basic_settings.h"
#include "app/core/data_changes.h"
#include "app/core/file_helpers.h"
#include "app/core/record_ops.h"
#include "app/core/select_lists.h"
#include "app/core/ui.h"
#include "platform/shell/whole_files.h"

namespace kiwa {

std::string DataSetNames() { return DataSetsWithFile(kDataSetFile); }

bool ChangeDataSet(const std::string& name) {
  const std::string path = DataRoot + "\\" + name;
  if (!kura::PlainFileExists(path + "\\" + kDataSetFile)) {
    ShowBox("データ「" + name + "」が見つかりません。");
    return false;
  }
  // The definitions are read from the new folder first: refusing them, or failing to read them,
  // leaves the data set in use as it was.
  AD4->dataphhenko(path);
  bool taken = false;
  try {
    taken = AD4->TeigiDataSet("1", "memo1");
  } catch (...) {
    AD4->dataphhenko(DataPath);
    throw;
  }
  if (!taken) {
    AD4->dataphhenko(DataPath);
    return false;
  }
  DataName = name;
  DataPath = path;
  WriteIniValue(ProgramFolder + "\\Haset.ini", "データ", "パス", DataName);
  // A list the new data set lacks must not keep the former one's entries, and copied records are
  // read by their ids from the data set in use, where those ids name other records.
  for (auto& list : SelectLists) list.clear();
  LoadSelectLists();
  CopiedIds.clear();
  DataDatesStale = true;
  return true;
}

}  // namespace kiwa
