// TCollection and TCollectionItem: an owned, ordered list of items of one class, with update
// notices; TNamedItem and TDefCollection, the named items and lists of definitions that datasets
// keep (field and index definitions).
//
// A change of an item or of the list calls the collection's Update (the item, or nullptr for the
// whole list) unless an update bracket (BeginUpdate ... EndUpdate) is open; the last EndUpdate
// calls Update(nullptr) once. Items are made by the collection's CreateItem and owned by it.
// Not thread-safe.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dataset/persistent.h"
#include "platform/dataset/same_name.h"

namespace kura {

class TCollection;
class TDataSet;

class TCollectionItem : public TPersistent {
 public:
  TCollectionItem() = default;
  ~TCollectionItem() override = default;
  TCollectionItem(const TCollectionItem&) = delete;
  TCollectionItem& operator=(const TCollectionItem&) = delete;

  TCollection* Collection() const { return collection_; }
  // Position in the collection (0-based), -1 without a collection.
  int Index() const;
  // A number given once by the collection, unique in it.
  int ID() const { return id_; }
  // The item's name for lists; the default is the class name.
  virtual std::string DisplayName() const { return ClassName(); }
  virtual std::string ClassName() const { return "TCollectionItem"; }

 protected:
  // Reports a change of this item (allItems: a change that concerns the whole list).
  void Changed(bool allItems);

 private:
  friend class TCollection;
  TCollection* collection_ = nullptr;
  int id_ = 0;
};

class TCollection : public TPersistent {
 public:
  explicit TCollection(TPersistent* owner = nullptr) : owner_(owner) {}
  ~TCollection() override;
  TCollection(const TCollection&) = delete;
  TCollection& operator=(const TCollection&) = delete;

  // The object the collection belongs to (may be nullptr).
  virtual TPersistent* GetOwner() const { return owner_; }

  size_t Count() const { return items_.size(); }
  TCollectionItem* Items(size_t index) const;
  // A new item at the end (or at index); answers it.
  TCollectionItem* Add();
  TCollectionItem* Insert(size_t index);
  void Delete(size_t index);
  void Clear();
  TCollectionItem* FindItemID(int id) const;
  // Moves the item at from to position to.
  void Move(size_t from, size_t to);

  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const { return updateCount_; }

  // Replaces the items by copies of source's (each new item Assigns from the source item).
  void Assign(const TPersistent& source) override;

 protected:
  // Makes a new item of the collection's class.
  virtual std::unique_ptr<TCollectionItem> CreateItem() = 0;
  // Called after a change (item nullptr: the whole list) outside update brackets.
  virtual void Update(TCollectionItem* item);
  // Called after an item was added and before one is deleted.
  enum TCollectionNotification : uint8_t { cnAdded, cnDeleting };
  virtual void Notify(TCollectionItem* item, TCollectionNotification action);
  void Changed();

 private:
  friend class TCollectionItem;
  [[noreturn]] void indexError(size_t index) const;

  TPersistent* owner_;
  std::vector<std::unique_ptr<TCollectionItem>> items_;
  int nextId_ = 0;
  int updateCount_ = 0;
};

// A collection item with a name (its display name).
class TNamedItem : public TCollectionItem {
 public:
  const std::string& Name() const { return name_; }
  virtual void SetName(const std::string& name);
  std::string DisplayName() const override { return name_; }
  std::string ClassName() const override { return "TNamedItem"; }

 private:
  std::string name_;
};

// A list of named definitions that belongs to a dataset (field and index definitions). Updated
// says whether the list reflects the dataset's current structure.
class TDefCollection : public TCollection {
 public:
  TDefCollection(TDataSet* dataSet, TPersistent* owner) : TCollection(owner), dataSet_(dataSet) {}

  TDataSet* DataSet() const { return dataSet_; }
  bool Updated() const { return updated_; }
  void SetUpdated(bool updated) { updated_ = updated; }

  // The first item whose name equals name (ASCII case ignored), or nullptr.
  TNamedItem* Find(std::string_view name) const;
  // Its index, or -1.
  int IndexOf(std::string_view name) const;

  // Called with the collection whenever an item or the list changed.
  TNotifyEvent OnUpdate;

 protected:
  void Update(TCollectionItem* item) override;

 private:
  TDataSet* dataSet_;
  bool updated_ = false;
};

}  // namespace kura
