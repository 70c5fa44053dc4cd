/*
 * Keeps an ordered list of owned items and reports its changes to descendants. Insert, Delete and
 * Move end in Changed, which calls Update unless an update bracket is open; Clear and Assign open
 * a bracket so that their many steps give one Update. TDefCollection turns Update into the
 * OnUpdate event and adds lookup by name.
 */
#include "platform/dataset/collection.h"

#include <algorithm>

#include "platform/dataset/framework_texts.h"
#include "platform/dataset/sys_exceptions.h"

namespace kura {

// ---- TCollectionItem ----

int TCollectionItem::Index() const {
  // The position is searched for on each call, not stored, so inserts and moves have nothing to
  // renumber.
  if (collection_ == nullptr) return -1;
  for (size_t i = 0; i < collection_->items_.size(); ++i) {
    if (collection_->items_[i].get() == this) return static_cast<int>(i);
  }
  return -1;
}

void TCollectionItem::Changed(bool allItems) {
  // A change inside a bracket is dropped here, since the last EndUpdate reports the whole list.
  if (collection_ != nullptr && collection_->updateCount_ == 0) {
    collection_->Update(allItems ? nullptr : this);
  }
}

// ---- TCollection ----

TCollection::~TCollection() {
  // Items leave without notices: the owner is going away.
  items_.clear();
}

void TCollection::indexError(size_t index) const {
  throw EListError(FormatText(SListIndexError, {std::to_string(index)}));
}

TCollectionItem* TCollection::Items(size_t index) const {
  if (index >= items_.size()) indexError(index);
  return items_[index].get();
}

TCollectionItem* TCollection::Add() { return Insert(items_.size()); }

TCollectionItem* TCollection::Insert(size_t index) {
  // An index equal to the count is allowed and appends.
  if (index > items_.size()) indexError(index);
  std::unique_ptr<TCollectionItem> item = CreateItem();
  TCollectionItem* raw = item.get();
  raw->collection_ = this;
  // Ids are not reused: after adding items 0, 1 and 2 and deleting 1, the next item gets 3.
  raw->id_ = nextId_++;
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index), std::move(item));
  Notify(raw, cnAdded);
  Changed();
  return raw;
}

void TCollection::Delete(size_t index) {
  if (index >= items_.size()) indexError(index);
  // The notice goes out before the erase, while the item is alive and still has its index.
  Notify(items_[index].get(), cnDeleting);
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
  Changed();
}

void TCollection::Clear() {
  if (items_.empty()) return;
  BeginUpdate();
  try {
    while (!items_.empty()) Delete(items_.size() - 1);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

TCollectionItem* TCollection::FindItemID(int id) const {
  for (const auto& item : items_) {
    if (item->id_ == id) return item.get();
  }
  return nullptr;
}

void TCollection::Move(size_t from, size_t to) {
  if (from >= items_.size()) indexError(from);
  if (to >= items_.size()) indexError(to);
  if (from == to) return;
  std::unique_ptr<TCollectionItem> item = std::move(items_[from]);
  // The erase comes first, so to is the final position: moving 0 to 2 in A B C D gives B C A D.
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(from));
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(to), std::move(item));
  Changed();
}

void TCollection::BeginUpdate() { ++updateCount_; }

void TCollection::EndUpdate() {
  // An EndUpdate without an open bracket is ignored, so the count does not fall below zero.
  if (updateCount_ > 0 && --updateCount_ == 0) Changed();
}

void TCollection::Changed() {
  if (updateCount_ == 0) Update(nullptr);
}

void TCollection::Update(TCollectionItem*) {}

void TCollection::Notify(TCollectionItem*, TCollectionNotification) {}

void TCollection::Assign(const TPersistent& source) {
  const auto* other = dynamic_cast<const TCollection*>(&source);
  if (other == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  // Without this test, Clear would empty the source before it is copied.
  if (other == this) return;
  BeginUpdate();
  try {
    Clear();
    for (const auto& item : other->items_) Add()->Assign(*item);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// ---- TNamedItem, TDefCollection ----

void TNamedItem::SetName(const std::string& name) {
  // The comparison is exact, unlike the lookup in IndexOf, so a change of case alone is reported
  // too.
  if (name_ == name) return;
  name_ = name;
  Changed(false);
}

TNamedItem* TDefCollection::Find(std::string_view name) const {
  const int index = IndexOf(name);
  // The cast relies on the descendant's CreateItem making TNamedItem objects.
  return index < 0 ? nullptr : static_cast<TNamedItem*>(Items(static_cast<size_t>(index)));
}

int TDefCollection::IndexOf(std::string_view name) const {
  for (size_t i = 0; i < Count(); ++i) {
    if (SameName(static_cast<TNamedItem*>(Items(i))->Name(), name)) return static_cast<int>(i);
  }
  return -1;
}

void TDefCollection::Update(TCollectionItem*) {
  if (OnUpdate) OnUpdate(this);
}

}  // namespace kura
