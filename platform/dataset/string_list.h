// TStrings and TStringList: an ordered list of text lines with change notices.
//
// Text joins the lines, each followed by CR LF; assigning Text splits at CR LF, LF or CR (a final
// line break adds no empty line). Every change raises OnChanging before and OnChange after it,
// once per operation (assigning Text, Clear, Add, Insert, Delete, Assign ...); between
// BeginUpdate and the matching EndUpdate no notice is raised for each change, and the last
// EndUpdate raises OnChange once. Lines are bytes (UTF-8 inside the program); names and values
// of "name=value" lines are split at the first "=". Not thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/dataset/persistent.h"

namespace kura {

class TStream;

class TStrings : public TPersistent {
 public:
  virtual size_t Count() const = 0;
  virtual const std::string& Get(size_t index) const = 0;
  virtual void Put(size_t index, const std::string& text) = 0;
  virtual void Insert(size_t index, const std::string& text) = 0;
  virtual void Delete(size_t index) = 0;
  virtual void Clear() = 0;

  const std::string& operator[](size_t index) const { return Get(index); }
  const std::string& Strings(size_t index) const { return Get(index); }

  // Appends a line; answers its index.
  virtual size_t Add(const std::string& text);
  void AddStrings(const TStrings& strings);
  void Append(const std::string& text) { Add(text); }
  // The index of the first line equal to text (exact bytes), or -1.
  virtual int IndexOf(std::string_view text) const;
  // The index of the first "name=value" line whose name equals name (ASCII case ignored), or -1.
  int IndexOfName(std::string_view name) const;
  // The name (before the first "=") and value (after it) of a line.
  std::string Names(size_t index) const;
  std::string ValueFromIndex(size_t index) const;
  // The value of the first line named name, or "". Setting a value replaces that line, appends
  // "name=value" when none exists, and deletes the line when the value is empty.
  std::string Values(std::string_view name) const;
  void SetValue(std::string_view name, const std::string& value);

  // All lines, each followed by CR LF.
  std::string Text() const;
  // Replaces all lines by the lines of text (one change notice).
  void SetText(std::string_view text);
  // Items separated by commas; an item holding a comma, a blank or a double quote is quoted.
  std::string CommaText() const;

  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream) const;

  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const { return updateCount_; }

  void Assign(const TPersistent& source) override;
  bool Equals(const TStrings& other) const;

 protected:
  // Called with updating true by the first BeginUpdate and false by the last EndUpdate.
  virtual void SetUpdateState(bool updating);

 private:
  int updateCount_ = 0;
};

class TStringList : public TStrings {
 public:
  TStringList() = default;
  explicit TStringList(std::string_view text) { SetText(text); }

  size_t Count() const override { return lines_.size(); }
  const std::string& Get(size_t index) const override;
  void Put(size_t index, const std::string& text) override;
  void Insert(size_t index, const std::string& text) override;
  void Delete(size_t index) override;
  void Clear() override;
  size_t Add(const std::string& text) override;

  // Replaces all lines at once (one change notice).
  void SetLines(std::vector<std::string> lines);
  const std::vector<std::string>& Lines() const { return lines_; }

  TNotifyEvent OnChange;
  TNotifyEvent OnChanging;

 protected:
  void SetUpdateState(bool updating) override;
  virtual void Changing();
  virtual void Changed();

 private:
  [[noreturn]] void indexError(size_t index) const;
  std::vector<std::string> lines_;
};

// The lines of text split at CR LF, LF or CR; a final line break adds no empty line.
std::vector<std::string> SplitLines(std::string_view text);

}  // namespace kura
