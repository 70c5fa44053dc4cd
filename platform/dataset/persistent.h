// TObject, the root of the framework's classes (a virtual destructor, so events can name any
// sender), and TPersistent, an object that copies itself from another (Assign).
#pragma once

#include <functional>

namespace kura {

class TObject {
 public:
  virtual ~TObject() = default;
};

// An event without arguments beyond its sender.
using TNotifyEvent = std::function<void(TObject* sender)>;

class TPersistent : public TObject {
 public:
  // Copies source into this object. The default asks source to copy itself here (AssignTo);
  // objects that cannot meet raise EConvertError.
  virtual void Assign(const TPersistent& source);

 protected:
  // Copies this object into dest; the default raises EConvertError.
  virtual void AssignTo(TPersistent& dest) const;
};

}  // namespace kura
