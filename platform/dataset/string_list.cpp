/*
 * TStrings implements searching, name=value access, text conversion and streaming on top of the
 * primitives Get, Count, Insert, Put, Delete and Clear, while TStringList stores the lines in a
 * vector. Bulk operations run between BeginUpdate and EndUpdate, which share a nesting counter.
 * While it is above zero, single changes raise no events; the outermost pair raises OnChanging and
 * OnChange once for the whole batch.
 */
#include "platform/dataset/string_list.h"

#include "platform/dataset/framework_texts.h"
#include "platform/dataset/memory_stream.h"
#include "platform/dataset/same_name.h"
#include "platform/dataset/sys_exceptions.h"

namespace kura {

// Accepts CR, LF and CR LF as one break each: "a\r\nb\n\nc" gives "a", "b", an empty line and "c".
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.emplace_back(text.substr(start, i - start));
      ++i;
      if (c == '\r' && i < text.size() && text[i] == '\n') ++i;
      start = i;
    } else {
      ++i;
    }
  }
  // Text ending in a break gets no extra empty line, so the output of Text() splits back into the
  // same number of lines when no line itself contains a break.
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

// ---- TStrings ----

size_t TStrings::Add(const std::string& text) {
  const size_t index = Count();
  Insert(index, text);
  return index;
}

void TStrings::AddStrings(const TStrings& strings) {
  BeginUpdate();
  try {
    for (size_t i = 0; i < strings.Count(); ++i) Add(strings.Get(i));
  } catch (...) {
    // The counter must come down on failure too, or the list would stay silent for good.
    EndUpdate();
    throw;
  }
  EndUpdate();
}

int TStrings::IndexOf(std::string_view text) const {
  for (size_t i = 0; i < Count(); ++i) {
    if (Get(i) == text) return static_cast<int>(i);
  }
  return -1;
}

int TStrings::IndexOfName(std::string_view name) const {
  for (size_t i = 0; i < Count(); ++i) {
    const std::string& line = Get(i);
    const size_t equals = line.find('=');
    // Lines without an equals sign never match, and the first match wins. Only the first sign
    // separates, so "a=b=c" has the name "a" and the value "b=c".
    if (equals != std::string::npos && SameName(std::string_view(line).substr(0, equals), name)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

std::string TStrings::Names(size_t index) const {
  const std::string& line = Get(index);
  const size_t equals = line.find('=');
  return equals == std::string::npos ? std::string() : line.substr(0, equals);
}

std::string TStrings::ValueFromIndex(size_t index) const {
  const std::string& line = Get(index);
  const size_t equals = line.find('=');
  return equals == std::string::npos ? std::string() : line.substr(equals + 1);
}

std::string TStrings::Values(std::string_view name) const {
  const int index = IndexOfName(name);
  return index < 0 ? std::string() : ValueFromIndex(static_cast<size_t>(index));
}

void TStrings::SetValue(std::string_view name, const std::string& value) {
  const int index = IndexOfName(name);
  // An empty value removes the line instead of storing "name=", and does nothing if the name is
  // absent.
  if (value.empty()) {
    if (index >= 0) Delete(static_cast<size_t>(index));
    return;
  }
  const std::string line = std::string(name) + "=" + value;
  if (index >= 0) {
    Put(static_cast<size_t>(index), line);
  } else {
    Add(line);
  }
}

std::string TStrings::Text() const {
  std::string text;
  for (size_t i = 0; i < Count(); ++i) {
    text += Get(i);
    text += "\r\n";
  }
  return text;
}

void TStrings::SetText(std::string_view text) {
  // The lines are copied out before Clear, so text may even be a view into a string this list
  // holds.
  std::vector<std::string> lines = SplitLines(text);
  BeginUpdate();
  try {
    Clear();
    for (std::string& line : lines) Add(line);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

std::string TStrings::CommaText() const {
  std::string text;
  for (size_t i = 0; i < Count(); ++i) {
    if (i > 0) text += ',';
    const std::string& item = Get(i);
    // An empty item among several is written as "" to stay visible; a lone empty item yields empty
    // text, the same as an empty list.
    bool quote = item.empty() && Count() > 1;
    // Comparing as unsigned char keeps bytes from 0x80 up, such as those of UTF-8 text, from
    // counting as control characters where char is signed.
    for (char c : item)
      quote = quote || c == ',' || c == '"' || static_cast<unsigned char>(c) <= ' ';
    if (!quote) {
      text += item;
      continue;
    }
    text += '"';
    for (char c : item) {
      // Quotes inside a quoted item are doubled: the items a b, c and d"e become "a b",c,"d""e".
      if (c == '"') text += '"';
      text += c;
    }
    text += '"';
  }
  return text;
}

void TStrings::LoadFromStream(TStream& stream) {
  // Reads from the current position to the end, not from the start; a position beyond the end
  // gives an empty list.
  const int64_t size = stream.Size() - stream.Position();
  std::string text(static_cast<size_t>(size > 0 ? size : 0), '\0');
  if (!text.empty()) stream.ReadBuffer(text.data(), text.size());
  SetText(text);
}

void TStrings::SaveToStream(TStream& stream) const {
  const std::string text = Text();
  if (!text.empty()) stream.WriteBuffer(text.data(), text.size());
}

void TStrings::BeginUpdate() {
  if (updateCount_++ == 0) SetUpdateState(true);
}

void TStrings::EndUpdate() {
  // The guard keeps a surplus EndUpdate from driving the counter below zero, which would upset
  // later pairs.
  if (updateCount_ > 0 && --updateCount_ == 0) SetUpdateState(false);
}

void TStrings::SetUpdateState(bool) {}

void TStrings::Assign(const TPersistent& source) {
  if (const auto* strings = dynamic_cast<const TStrings*>(&source)) {
    // Assigning a list to itself must stop here, since Clear would empty the source before it is
    // copied.
    if (strings == this) return;
    BeginUpdate();
    try {
      Clear();
      AddStrings(*strings);
    } catch (...) {
      EndUpdate();
      throw;
    }
    EndUpdate();
    return;
  }
  // A source that is not a string list may still know how to copy itself here through AssignTo.
  TPersistent::Assign(source);
}

bool TStrings::Equals(const TStrings& other) const {
  if (Count() != other.Count()) return false;
  for (size_t i = 0; i < Count(); ++i) {
    if (Get(i) != other.Get(i)) return false;
  }
  return true;
}

// ---- TStringList ----

void TStringList::indexError(size_t index) const {
  throw EListError(FormatText(SListIndexError, {std::to_string(index)}));
}

const std::string& TStringList::Get(size_t index) const {
  if (index >= lines_.size()) indexError(index);
  return lines_[index];
}

void TStringList::Put(size_t index, const std::string& text) {
  if (index >= lines_.size()) indexError(index);
  Changing();
  lines_[index] = text;
  Changed();
}

void TStringList::Insert(size_t index, const std::string& text) {
  // An index equal to the size is allowed here, unlike in Get, Put and Delete, because it means
  // appending.
  if (index > lines_.size()) indexError(index);
  Changing();
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(index), text);
  Changed();
}

size_t TStringList::Add(const std::string& text) {
  Insert(lines_.size(), text);
  return lines_.size() - 1;
}

void TStringList::Delete(size_t index) {
  if (index >= lines_.size()) indexError(index);
  Changing();
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(index));
  Changed();
}

void TStringList::Clear() {
  // Clearing an empty list changes nothing and raises no events of its own.
  if (lines_.empty()) return;
  Changing();
  lines_.clear();
  Changed();
}

void TStringList::SetLines(std::vector<std::string> lines) {
  Changing();
  lines_ = std::move(lines);
  Changed();
}

void TStringList::SetUpdateState(bool updating) {
  // Reached only when the counter leaves or returns to zero, so nested batches report once, even
  // if no line changed.
  if (updating) {
    if (OnChanging) OnChanging(this);
  } else {
    if (OnChange) OnChange(this);
  }
}

void TStringList::Changing() {
  if (UpdateCount() == 0 && OnChanging) OnChanging(this);
}

void TStringList::Changed() {
  if (UpdateCount() == 0 && OnChange) OnChange(this);
}

}  // namespace kura
