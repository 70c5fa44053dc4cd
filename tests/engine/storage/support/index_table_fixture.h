// A table's data and index files in a temporary folder, with record buffers to build keys from:
// what the index key and B-tree tests share.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/library/engine_error.h"
#include "engine/library/little_endian.h"
#include "engine/storage/btree/index_keys.h"
#include "engine/storage/engine_object/field_types.h"
#include "engine/storage/tables/data_file.h"
#include "engine/storage/tables/index_file.h"
#include "tests/support/error_code_of.h"
#include "tests/support/temp_folder.h"

namespace kura::test {

// Builds a real data file and index file in a temporary folder, so that tests can turn hand-made
// records into index keys. CreateTable must run first; AddIndex then defines a secondary index and
// switches the key layout to it. Record, SetInteger and SetString fill a raw record buffer by the
// data file's field offsets, and KeyOf encodes that buffer under the layout chosen last.
inline uint16_t RaisedCode(const std::function<void()>& f) { return kiwa_test::ErrorCodeOf(f); }

struct TFieldSpec {
  TEngineDataType type;
  uint16_t size;  // declared size (String)
};

struct TIndexSpec {
  std::vector<int16_t> fields;
  bool unique = false;
  bool caseInsensitive = false;
  std::vector<uint8_t> descending = {};  // per field, empty: all ascending
  uint8_t compression = icNone;
  std::string name = "ByFields";
};

class IndexTableTest : public ::testing::Test {
 protected:
  IndexTableTest() { std::filesystem::create_directories(temp_.DriveC()); }

  // Creates both files: fields 1..n, the table's locale and index page size.
  void CreateTable(const std::vector<TFieldSpec>& specs, uint32_t locale = 0,
                   uint32_t pageSize = 1024) {
    std::vector<TFieldDescriptor> fields(specs.size());
    // Each field takes one flag byte plus its physical size. If F1 starts at 25 and has a physical
    // size of 4, F2 starts at 25 + 4 + 1 = 30.
    uint16_t offset = 25;
    for (size_t i = 0; i < specs.size(); ++i) {
      fields[i].number = static_cast<int16_t>(i + 1);
      fields[i].name = "F" + std::to_string(i + 1);
      fields[i].type = specs[i].type;
      fields[i].size = specs[i].size;
      ComputePhysicalSize(fields[i]);
      fields[i].offset = offset;
      offset = static_cast<uint16_t>(offset + fields[i].physicalSize + 1);
    }
    data_ = std::make_unique<TDataFile>(services_, "c:\\t.dat", false, nullptr, settings_);
    data_->CreateFile();
    data_->SetFieldDescriptors(fields);
    data_->SetTableProperties(locale, 1, 0, false, {}, "", pageSize, 64, 0);
    pageSize_ = pageSize;
    // The index file and the key builder are handed the data file, so its fields and properties
    // are set before either is made.
    index_ = std::make_unique<TIndexFile>(services_, "c:\\t.idx", false, nullptr, settings_,
                                          pageSize, data_.get());
    index_->CreateFile();
    index_->SetIndexDefinition(0, DefaultPrimaryIndex());
    keys_ = std::make_unique<TIndexKeys>(*data_, *index_);
  }

  // Adds a secondary index and makes it the current one; answers its slot.
  int AddIndex(const TIndexSpec& spec) {
    TIndexDescriptor d;
    d.name = spec.name;
    d.unique = spec.unique ? 1 : 0;
    d.caseInsensitive = spec.caseInsensitive ? 1 : 0;
    d.compression = spec.compression;
    d.keyFieldCount = static_cast<uint8_t>(spec.fields.size());
    // A key of a non-unique index has 4 bytes more than its fields need. One field with a key size
    // of 4 gives 4 + 1 = 5 bytes when unique and 9 when not.
    uint32_t size = spec.unique ? 0 : 4;
    for (size_t i = 0; i < spec.fields.size(); ++i) {
      d.fieldNumbers[i] = spec.fields[i];
      // A descending list shorter than the field list leaves the remaining fields at the
      // descriptor's default.
      if (i < spec.descending.size()) d.fieldDescending[i] = spec.descending[i];
      const TFieldDescriptor& f = data_->GetFieldDescriptor(spec.fields[i]);
      size += KeyFieldSize(f.type, f.physicalSize) + 1u;
    }
    d.keySize = static_cast<uint16_t>(size);
    index_->AddIndexDefinition(d);
    // Slot 0 is the primary index, so the count after adding is the new index's slot: 1 for the
    // first.
    const int slot = index_->GetSecondaryIndexCount();
    keys_->SetKeyLayout(slot);
    return slot;
  }

  // A record buffer with that RecordID and every field NULL.
  std::vector<uint8_t> Record(uint32_t recordID) const {
    // A zero flag byte means NULL; the setters write 1 there and put the value right behind it.
    std::vector<uint8_t> record(data_->Header().recordSize, 0);
    EncodeFixed32(record.data() + 5, recordID);
    return record;
  }
  void SetInteger(std::vector<uint8_t>& record, int field, int32_t value) const {
    const TFieldDescriptor& f = data_->GetFieldDescriptor(field);
    record[f.offset] = 1;
    EncodeFixed32(record.data() + f.offset + 1, static_cast<uint32_t>(value));
  }
  void SetString(std::vector<uint8_t>& record, int field, const std::string& text) const {
    const TFieldDescriptor& f = data_->GetFieldDescriptor(field);
    record[f.offset] = 1;
    // Clears the whole field first, so a shorter text leaves no bytes of an earlier one. The text
    // may have at most physicalSize bytes.
    std::memset(record.data() + f.offset + 1, 0, f.physicalSize);
    std::memcpy(record.data() + f.offset + 1, text.data(), text.size());
  }
  // Needs an earlier AddIndex, which sets the layout that decides both the key's size and its
  // contents.
  std::vector<uint8_t> KeyOf(const std::vector<uint8_t>& record) const {
    std::vector<uint8_t> key(keys_->KeySize());
    keys_->BuildKey(record.data(), key.data());
    return key;
  }

  // Members are destroyed in reverse order: the key builder goes before the files it refers to,
  // and the folder outlives them all.
  kiwa_test::TempFolder temp_;
  TFileServices services_;
  TTableFileSettings settings_;
  uint32_t pageSize_ = 1024;
  std::unique_ptr<TDataFile> data_;
  std::unique_ptr<TIndexFile> index_;
  std::unique_ptr<TIndexKeys> keys_;
};

}  // namespace kura::test
