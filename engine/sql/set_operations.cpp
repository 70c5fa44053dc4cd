/*
 * Merges the rows of other queries into a query's own result, one operand after the other. For
 * each operand TMerge groups the rows now in the result by their images, then converts the
 * operand's rows into the result's row layout and looks their images up in those groups. Depending
 * on the operation a row is appended, counted as matched, or takes a row out of the result.
 * MergeResults runs the operands in their order, so each one sees what those before it left, and
 * cuts the result to its TOP count last.
 */
#include "engine/sql/set_operations.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/sql/data_query.h"
#include "engine/sql/query_columns.h"
#include "engine/sql/result_values.h"
#include "engine/storage/btree/index_keys.h"
#include "engine/storage/cursor/data_cursor.h"

namespace kura {

namespace {

// A live result is read through the source table's cursor, so its columns are found by their
// source field numbers and not by those of a result table.
std::vector<int16_t> visibleFields(const TDataQuery& query, bool live) {
  std::vector<int16_t> fields;
  for (const auto& field : query.ResultFields) {
    if (field->IsHidden) continue;
    fields.push_back(live ? field->SourceFieldNo : field->ResultFieldNo);
  }
  return fields;
}

class TMerge {
 public:
  explicit TMerge(TDataQuery& query)
      : r_(*query.ResultCursor), fields_(visibleFields(query, false)), row_(r_.RecordSize(), 0) {}

  void merge(TDataQuery& other) {
    const uint8_t operation = other.SetOperation;
    // byImage holds the record numbers of equal rows, and images maps an image to its group's
    // position there. matched runs parallel to byImage, so the two must grow together.
    std::vector<std::vector<uint32_t>> byImage;
    std::map<std::string, size_t> images;
    // UNION ALL only appends: the rows already in the result need not be read, so that a chain
    // of them costs each operand's rows once.
    if (operation != soUnionAll) readResult(images, byImage);
    if (operation == soUnion || operation == soIntersect || operation == soExcept) {
      // Without ALL the result holds every row once.
      for (auto& records : byImage) {
        // The first record of each group stays. The walk in readResult has ended by now, so
        // deleting cannot disturb it.
        for (size_t i = 1; i < records.size(); ++i) deleteRecord(records[i]);
        records.resize(std::min<size_t>(records.size(), 1));
      }
    }
    std::vector<size_t> matched(byImage.size(), 0);
    forEachRow(other, [&](const std::string& image) {
      auto at = images.find(image);
      switch (operation) {
        case soUnionAll:
          append();
          return;
        case soUnion:
          if (at == images.end()) {
            images.emplace(image, byImage.size());
            // The 0 is only a placeholder: UNION deletes nothing by record number after this
            // point. The entry makes a later equal row of the operand count as a duplicate.
            byImage.push_back({0});
            matched.push_back(0);
            append();
            return;
          }
          break;
        case soIntersect:
        case soIntersectAll:
          // The count stops at the group's size. With three equal rows in the result and two in
          // the operand it reaches 2, and the loop after the walk deletes the third; with five in
          // the operand it stops at 3.
          if (at != images.end() && matched[at->second] < byImage[at->second].size())
            ++matched[at->second];
          break;
        default:  // EXCEPT and EXCEPT ALL: one row of the result goes per matching row
          if (at != images.end() && matched[at->second] < byImage[at->second].size()) {
            // matched serves as the index of the next record to go. Three equal rows against two
            // matching ones lose the first two and keep one; further matches than rows do nothing.
            deleteRecord(byImage[at->second][matched[at->second]]);
            ++matched[at->second];
          }
          break;
      }
      // Rows that were not appended still hold the BLOB copies StoreResultValue opened; append
      // releases them itself, which is why its cases return early.
      release(row_.data());
    });
    if (operation == soIntersect || operation == soIntersectAll) {
      // The rows beyond those matched leave the result.
      for (size_t i = 0; i < byImage.size(); ++i)
        for (size_t k = matched[i]; k < byImage[i].size(); ++k) deleteRecord(byImage[i][k]);
    }
  }

 private:
  // Images are taken with the result's own columns, so an operand's row is compared as it would be
  // stored, for instance with a String already cut to the column's size.
  std::string imageOf(uint8_t* record) {
    std::string image;
    for (int16_t field : fields_) AppendResultValueImage(r_, field, record, image);
    return image;
  }

  // The rows of the result in physical order, grouped by their images.
  void readResult(std::map<std::string, size_t>& images,
                  std::vector<std::vector<uint32_t>>& byImage) {
    std::vector<uint8_t> buffer(r_.RecordSize(), 0);
    r_.SwitchToIndex(kPhysicalOrderSlot);
    r_.SetToBegin();
    while (r_.GetNextRecord(buffer.data()) == 0) {
      const std::string image = imageOf(buffer.data());
      auto [at, added] = images.emplace(image, byImage.size());
      if (added) byImage.emplace_back();
      byImage[at->second].push_back(r_.GetPhysicalRecordNumber());
    }
  }

  // Each row of other's result converted into the row buffer of the result, with its image.
  template <typename Take>
  void forEachRow(TDataQuery& other, Take take) {
    TDataCursor& cursor = *other.ResultCursor;
    const std::vector<int16_t> source = visibleFields(other, other.LiveResult);
    std::vector<uint8_t> buffer(cursor.RecordSize(), 0);
    cursor.SetToBegin();
    TExpToken value;
    value.Kind = tkColumn;
    while (cursor.GetNextRecord(buffer.data()) == 0) {
      r_.InitRecord(row_.data());
      // Columns are paired by position among the visible ones, up to the shorter of the two lists.
      for (size_t i = 0; i < fields_.size() && i < source.size(); ++i) {
        const TFieldDescriptor* d = cursor.FieldValues().GetTableFieldDefinition(source[i]);
        if (d == nullptr) continue;
        value.FieldNo = source[i];
        value.DataType = d->type;
        value.SubType = d->subType;
        value.Scale = d->physicalScale;
        value.SetSize(d->type == edtBlob ? 0 : d->physicalSize);
        ResultColumnValue(&other, buffer.data(), &value);
        StoreResultValue(r_, fields_[i], row_.data(), value);
      }
      // The operand's BLOBs can go here because the values were already copied into row_; those of
      // row_ are left to take.
      cursor.ReleaseRecordBlobs(buffer.data());
      take(imageOf(row_.data()));
    }
  }

  void append() {
    r_.AppendRecord(row_.data(), false);
    release(row_.data());
  }

  void release(uint8_t* record) {
    for (int16_t field : fields_) {
      const TFieldDescriptor* d = r_.FieldValues().GetTableFieldDefinition(field);
      if (d == nullptr || d->type != edtBlob) continue;
      int32_t reference;
      std::memcpy(&reference, record + d->offset + 1, sizeof reference);
      // A negative reference marks a copy held open by the record; others name stored BLOBs and
      // have nothing to free.
      if (reference < 0) r_.FreeBlob(field, record);
    }
  }

  void deleteRecord(uint32_t n) {
    std::vector<uint8_t> buffer(r_.RecordSize(), 0);
    r_.PlaceOnRecord(n);
    // The record is read again because DeleteRecord works from its buffer; one that cannot be read
    // is left alone.
    if (r_.GetCurrentRecord(buffer.data(), false) == 0) r_.DeleteRecord(buffer.data(), false);
  }

  TDataCursor& r_;
  std::vector<int16_t> fields_;
  std::vector<uint8_t> row_;
};

}  // namespace

void MergeResults(TDataQuery& query) {
  if (query.MergeQueries.empty()) return;
  TMerge merge(query);
  for (const auto& other : query.MergeQueries) merge.merge(*other);
  TDataCursor& result = *query.ResultCursor;
  // Reading the result leaves its cursor in physical order, so the index is set again before the
  // last rows are chosen.
  result.SwitchToIndex(0);
  if (query.TopCount < 0) return;
  std::vector<uint8_t> buffer(result.RecordSize(), 0);
  // Rows go from the end one at a time: 13 rows with TOP 10 lose the last three. A failed read
  // ends the loop, which could otherwise run forever.
  while (result.GetRecordCount() > static_cast<uint32_t>(query.TopCount)) {
    result.SetToEnd();
    if (result.GetPriorRecord(buffer.data()) != 0) break;
    result.DeleteRecord(buffer.data(), false);
  }
}

}  // namespace kura
