// TTableFileTemplates: the files of a new, empty table kept as bytes per definition, so that the
// next table of the same definition takes copies of them instead of checking the definition and
// formatting its field descriptors, index descriptors and parameter pages again.
//
// A template holds the definition as it was given (before the checks completed it), the same
// definition as the checks left it, and the bytes of the data, index and BLOB files as the table
// was made, for the engine signature they were stamped with. Only what differs per table is not
// kept: the table's name (the files take the names of the new table) and the time stamp of the
// data file's header (written anew). The headers and descriptors the files read back as are kept
// too, so that a copy is not read back. A template is made for tables whose files are held in
// memory and not enciphered (the canned results of SQL statements): runs of 4 KB of zeros are left
// out of the bytes kept and left unwritten in a copy, as a new file in memory reads zeros there
// anyway.
//
// Thread-safety: none; a session's own store serves that session's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/engine_object/engine_signature.h"
#include "engine/storage/tables/blob_header.h"
#include "engine/storage/tables/data_header.h"
#include "engine/storage/tables/index_header.h"
#include "engine/storage/tables/table_creation.h"

namespace kura {

class TEngineFile;

// The bytes of one file: its size and the parts of it that are not whole runs of zeros.
struct TFileImage {
  struct TPart {
    int64_t offset = 0;
    std::vector<uint8_t> bytes;
  };
  int64_t size = 0;
  std::vector<TPart> parts;

  // The bytes of file (open) as they stand.
  static TFileImage Of(TEngineFile& file);
  // Writes the parts into file, just created (empty), which ends up size bytes long.
  void WriteInto(TEngineFile& file) const;
};

struct TTableFileTemplate {
  TTableDefinition given;      // as given, with no table name
  TTableDefinition completed;  // as the checks left it, with no table name
  // Where the checks changed given, when that is only in some of its fields and indexes and in the
  // full-text slot (their places listed; patchable): a definition equal to given is completed by
  // copying those alone (Complete).
  bool patchable = false;
  std::vector<size_t> changedFields;
  std::vector<size_t> changedIndexes;
  bool fullTextChanged = false;

  // Makes definition, equal to given (its table name aside), equal to completed (the name kept).
  void Complete(TTableDefinition& definition) const;
  TSignatureDigest signature{};
  TFileImage data;
  TFileImage index;
  bool hasBlob = false;
  TFileImage blob;
  // What the files read back as once made (the data header with the template's time stamp): a
  // copy takes them in place of a read of its own.
  TDataHeader dataHeader;
  std::vector<TFieldDescriptor> fields;
  // Names fields for as long as the process runs (TDataFile::AdoptedFieldsMark); set by Add.
  uint64_t fieldsMark = 0;
  TIndexHeader indexHeader;
  std::vector<TIndexDescriptor> indexSlots;  // slots 0 to the secondary count
  TIndexDescriptor fullTextSlot;
  TBlobHeader blobHeader;
};

class TTableFileTemplates {
 public:
  // At most this many definitions are kept; a new one takes the place of the one used longest ago.
  static constexpr size_t kMaxTemplates = 8;

  // The template made for a definition equal to given (its table name aside) under signature;
  // nullptr when there is none.
  std::shared_ptr<const TTableFileTemplate> Find(TTableDefinition& given,
                                                 const TSignatureDigest& signature);
  // Keeps shape (its table names cleared).
  void Add(std::shared_ptr<TTableFileTemplate> shape);
  void Clear() { templates_.clear(); }
  size_t Count() const { return templates_.size(); }

 private:
  // Most recently used last.
  std::vector<std::shared_ptr<const TTableFileTemplate>> templates_;
};

}  // namespace kura
