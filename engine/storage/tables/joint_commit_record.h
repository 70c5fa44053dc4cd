// TJointCommitRecord: the record that makes one commit over several tables all or nothing.
//
// A transaction over several tables commits each table through its own commit journal
// (commit_journal.h). Written one after another, a kill between two tables would leave the first
// committed and the second not. A joint commit therefore goes in three steps:
//   1. every table writes its whole journal and sets the joint mark (kJointCommitPending) in its
//      data header; nothing is written in place yet;
//   2. the record is written and flushed: it names every table of the commit with the identity
//      of its journal (checksum and length) and the data header's change counter before and
//      after the commit; from here on the commit is made;
//   3. each table writes its journal in place, its data header last (which clears the mark); the
//      record is deleted at the end.
// The committer holds the write lock of every table from step 1 to step 3, so nobody sees a joint
// mark while the committer lives. Whoever next finds a joint mark (at open or at a read lock)
// looks for a record that names the table with the identity of its journal: found, the journal
// is written again (as for a commit cut off in place); not found (the record was never written,
// or only in part), the commit never happened and the mark is cleared. A record that names a
// table whose journal was already written (or replaced by a later commit) does not match its
// journal any more and is ignored for it.
//
// The record file lives in the database folder, named after the first table of the commit with
// the extension kJointCommitExtension: the committer holds that table's write lock, so no two
// live commits share a record file. Its bytes (integers little-endian):
//   "KTXN", version (4 bytes, 1), table count (4), record length in bytes (4), CRC-32 of the bytes
//   after the first 20 (4); then per table: name length (1), name, journal checksum (4), journal
//   length (8), change counter before (4) and after (4) the commit.
// A record cut short or garbled does not decode, and counts as no record.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kura {

class TDataEngine;

// The extension of a joint commit's record file.
inline constexpr std::string_view kJointCommitExtension = ".ktx";
// The value of the data header's commit mark while the table takes part in a joint commit.
inline constexpr uint8_t kJointCommitPending = 2;

// One table's part of a joint commit.
struct TJointCommitPart {
  std::string table;
  uint32_t journalChecksum = 0;
  uint64_t journalLength = 0;
  uint32_t baseCount = 0;
  uint32_t finalCount = 0;
  bool operator==(const TJointCommitPart&) const = default;
};

// The bytes of a record naming parts (names are cut to 255 bytes).
std::vector<uint8_t> EncodeJointCommitRecord(const std::vector<TJointCommitPart>& parts);
// The parts of a record's bytes; false (parts empty) when they are not a whole record.
bool DecodeJointCommitRecord(std::span<const uint8_t> bytes, std::vector<TJointCommitPart>& parts);

// The record file of a commit led by table leadTable in the folder directory (with its trailing
// backslash).
std::string JointCommitRecordPath(const std::string& directory, const std::string& leadTable);

// Writes the record of parts to path and flushes it; raises the file's error on failure.
void WriteJointCommitRecord(TDataEngine& engine, const std::string& path,
                            const std::vector<TJointCommitPart>& parts);
// Deletes the record file path when it exists; a failure is left alone (a record whose tables
// were all written matches none of their journals).
void DeleteJointCommitRecord(TDataEngine& engine, const std::string& path) noexcept;
// The parts naming table (compared without regard to case) of every whole record file in the
// folder directory.
std::vector<TJointCommitPart> FindJointCommitParts(TDataEngine& engine,
                                                   const std::string& directory,
                                                   const std::string& table);

}  // namespace kura
