// The repair halves of the header checks of a table's three files: each walks every check of its
// file, writes one log line per finding (the verify wording, or with repair the wording that
// says what was fixed) and, when repairing, mends the header and descriptors in memory and marks
// them changed; the table writes them with its changes. Only the cut of a file whose length is
// not a whole number of records or blocks reaches the disk at once.
//
// Thread-safety: the caller holds the table exclusively.
#pragma once

#include <functional>
#include <string>

namespace kura {

class TBlobFile;
class TDataFile;
class TIndexFile;

using TRepairLog = std::function<void(const std::string& line)>;

// Each returns true when nothing was found. flush: force the cut to disk.
bool RepairDataHeader(TDataFile& file, bool verifyOnly, bool flush, const TRepairLog& log);
bool RepairBlobHeader(TBlobFile& file, bool verifyOnly, bool flush, const TRepairLog& log);
// Checks the index definitions against data's field descriptors.
bool RepairIndexHeader(TIndexFile& file, const TDataFile& data, bool verifyOnly,
                       const TRepairLog& log);

}  // namespace kura
