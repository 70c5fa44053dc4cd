// The data sets of the local edition: the folders of the data root that hold a record table, and
// the switch from the data set in use to another.
//
// Thread-safety: GUI thread only (works through the data module AD4).
#pragma once

#include <string>

namespace kiwa {

// The file that makes a folder of the data root a data set.
inline const char* const kDataSetFile = "yotei_t.dat";

// The data sets of DataRoot as a comma list, in name order.
std::string DataSetNames();

// Makes the data set name of DataRoot the one in use: the database's folder, the field
// definitions of the data set (TeigiDataSet, which may ask to take over another computer's
// definitions), DataName and DataPath. When the folder holds no data set any more (a box says so)
// or the user refuses the definitions, the data set in use stays as it was and the answer is
// false; a failure to read them raises, the data set in use staying as it was. Otherwise Haset.ini
// [データ] パス := name, the selection lists are those of the new data set only, no records of
// the former one are left to paste, the list of dates with records is stale, and the answer is
// true.
bool ChangeDataSet(const std::string& name);

}  // namespace kiwa
