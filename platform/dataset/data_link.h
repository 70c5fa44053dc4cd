// Data sources and data links: how controls and detail datasets follow a dataset.
//
// A TDataSource names one dataset and passes its notices (state changes, scrolls, field
// changes, checks of browse mode) to the data links attached to it. A TDataLink sees those
// notices through overridable steps (ActiveChanged, RecordChanged, DataSetChanged, ...) and may
// ask the dataset for a window of more than one record (BufferCount). TMasterDataLink serves a
// detail dataset: it holds the master's fields named in FieldNames and calls OnMasterChange when
// their record changes and OnMasterDisable when the master closes.
//
// A data source is a component; a data link belongs to whoever made it and leaves its data source
// when freed. Not thread-safe.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/dataset/component.h"
#include "platform/dataset/db_types.h"

namespace kura {

class TDataLink;
class TDataSet;
class TField;

class TDataSource : public TComponent {
 public:
  explicit TDataSource(TComponent* owner);
  ~TDataSource() override;

  TDataSet* DataSet() const { return dataSet_; }
  // Raises "Circular data links are not allowed" when dataSet is linked back to this source.
  void SetDataSet(TDataSet* dataSet);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  bool AutoEdit() const { return autoEdit_; }
  void SetAutoEdit(bool autoEdit) { autoEdit_ = autoEdit; }
  // The dataset's state; dsInactive without a dataset or while disabled.
  TDataSetState State() const;
  // Puts the dataset into edit state when AutoEdit allows and it is browsing.
  void Edit();
  // True when dataSet leads (through its master sources) back to this source.
  bool IsLinkedTo(TDataSet* dataSet) const;

  std::function<void(TDataSource* sender)> OnStateChange;
  std::function<void(TDataSource* sender, TField* field)> OnDataChange;
  std::function<void(TDataSource* sender)> OnUpdateData;

 protected:
  void Notification(TComponent* component, TOperation operation) override;
  void Destroying() override;

 private:
  friend class TDataSet;
  friend class TDataLink;
  void dataEvent(TDataEvent event, intptr_t info);

  TDataSet* dataSet_ = nullptr;
  std::vector<TDataLink*> dataLinks_;
  bool enabled_ = true;
  bool autoEdit_ = true;
  TDataSetState state_ = dsInactive;
};

class TDataLink {
 public:
  TDataLink() = default;
  virtual ~TDataLink();
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* DataSource() const { return dataSource_; }
  void SetDataSource(TDataSource* dataSource);
  TDataSet* DataSet() const;
  // The data source is enabled and its dataset open.
  bool Active() const { return active_; }
  // The dataset is in edit or insert state and this link may edit.
  bool Editing() const { return editing_; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool readOnly);
  int BufferCount() const { return bufferCount_; }
  void SetBufferCount(int count);
  // Index of the dataset's current record in this link's window.
  int ActiveRecord() const;
  // Records available in this link's window.
  int RecordCount() const;
  // Asks the data source to edit; answers Editing.
  bool Edit();
  // Writes the control's pending value into the field (UpdateData), once.
  void UpdateRecord();
  // The dataset this link serves as master for, if any (the circular-link check follows it).
  virtual TDataSet* GetDetailDataSet() { return nullptr; }

 protected:
  virtual void ActiveChanged() {}
  virtual void CheckBrowseMode() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled(int) { DataSetChanged(); }
  virtual void EditingChanged() {}
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void RecordChanged(TField*) {}
  virtual void UpdateData() {}

 private:
  friend class TDataSource;
  friend class TDataSet;
  void dataEvent(TDataEvent event, intptr_t info);
  void updateState();
  void updateRange();

  TDataSource* dataSource_ = nullptr;
  bool active_ = false;
  bool editing_ = false;
  bool readOnly_ = false;
  bool updating_ = false;
  int bufferCount_ = 1;
  int firstRecord_ = 0;
};

class TDetailDataLink : public TDataLink {};

class TMasterDataLink : public TDetailDataLink {
 public:
  // detail: the dataset that follows the master.
  explicit TMasterDataLink(TDataSet* detail) : detail_(detail) {}

  const std::string& FieldNames() const { return fieldNames_; }
  void SetFieldNames(const std::string& names);
  // The master's fields named in FieldNames (empty while inactive).
  const std::vector<TField*>& Fields() const { return fields_; }
  TDataSet* GetDetailDataSet() override { return detail_; }

  std::function<void(TMasterDataLink* link)> OnMasterChange;
  std::function<void(TMasterDataLink* link)> OnMasterDisable;

 protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void LayoutChanged() override { ActiveChanged(); }
  void RecordChanged(TField* field) override;

 private:
  TDataSet* detail_;
  std::string fieldNames_;
  std::vector<TField*> fields_;
};

}  // namespace kura
