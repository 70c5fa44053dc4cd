#include "engine/storage/tables/table_file_template.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/storage/files/engine_file.h"
#include "engine/storage/tables/data_file.h"

namespace kura {

namespace {

// The runs of zeros left out of an image: the size of a page of a file in memory's short gap, so
// that a copy leaves them as holes rather than clearing them.
constexpr int64_t kImageChunk = 4096;

bool allZero(const uint8_t* bytes, size_t count) {
  return count == 0 || (bytes[0] == 0 && std::memcmp(bytes, bytes + 1, count - 1) == 0);
}

}  // namespace

TFileImage TFileImage::Of(TEngineFile& file) {
  TFileImage image;
  image.size = file.Size();
  std::vector<uint8_t> bytes(static_cast<size_t>(image.size));
  if (image.size > 0) file.ReadBufferAt(0, bytes.data(), image.size);
  // Whole chunks of zeros are left out; the last chunk is always kept, so that a copy ends where
  // the file does.
  int64_t begin = -1;
  for (int64_t at = 0; at < image.size; at += kImageChunk) {
    const int64_t end = std::min(image.size, at + kImageChunk);
    const bool keep =
        end == image.size || !allZero(bytes.data() + at, static_cast<size_t>(end - at));
    if (keep && begin < 0) begin = at;
    if ((!keep || end == image.size) && begin >= 0) {
      const int64_t partEnd = keep ? end : at;
      image.parts.push_back(
          {begin, std::vector<uint8_t>(bytes.begin() + begin, bytes.begin() + partEnd)});
      begin = -1;
    }
  }
  return image;
}

void TFileImage::WriteInto(TEngineFile& file) const {
  for (const TPart& part : parts)
    file.WriteBufferAt(part.offset, part.bytes.data(), static_cast<int64_t>(part.bytes.size()));
}

std::shared_ptr<const TTableFileTemplate> TTableFileTemplates::Find(
    TTableDefinition& given, const TSignatureDigest& signature) {
  // The name is set aside for the comparison: every other member of the definition counts.
  std::string name = std::exchange(given.tableName, std::string());
  auto found = std::find_if(templates_.begin(), templates_.end(), [&](const auto& shape) {
    return shape->signature == signature && shape->given == given;
  });
  given.tableName = std::move(name);
  if (found == templates_.end()) return nullptr;
  std::rotate(found, found + 1, templates_.end());
  return templates_.back();
}

void TTableFileTemplate::Complete(TTableDefinition& definition) const {
  if (!patchable) {
    std::string name = std::move(definition.tableName);
    definition = completed;
    definition.tableName = std::move(name);
    return;
  }
  for (size_t k : changedFields) definition.fields[k] = completed.fields[k];
  for (size_t k : changedIndexes) definition.indexes[k] = completed.indexes[k];
  if (fullTextChanged) definition.fullTextIndex = completed.fullTextIndex;
}

void TTableFileTemplates::Add(std::shared_ptr<TTableFileTemplate> shape) {
  shape->fieldsMark = NewFieldsMark();
  shape->given.tableName.clear();
  shape->completed.tableName.clear();
  // What the checks changed, when the lists are of the same lengths: the given definition with
  // those parts replaced must then be the completed one, or the whole of it is copied each time.
  const TTableDefinition& given = shape->given;
  const TTableDefinition& completed = shape->completed;
  shape->changedFields.clear();
  shape->changedIndexes.clear();
  shape->patchable = false;
  if (given.fields.size() == completed.fields.size() &&
      given.indexes.size() == completed.indexes.size()) {
    TTableDefinition patched = given;
    for (size_t k = 0; k < given.fields.size(); ++k)
      if (!(given.fields[k] == completed.fields[k])) shape->changedFields.push_back(k);
    for (size_t k = 0; k < given.indexes.size(); ++k)
      if (!(given.indexes[k] == completed.indexes[k])) shape->changedIndexes.push_back(k);
    shape->fullTextChanged = !(given.fullTextIndex == completed.fullTextIndex);
    shape->patchable = true;
    shape->Complete(patched);
    shape->patchable = patched == completed;
  }
  if (templates_.size() >= kMaxTemplates) templates_.erase(templates_.begin());
  templates_.push_back(std::move(shape));
}

}  // namespace kura
