// The accessibility bus's status object for tests: org.a11y.Status with the property
// ScreenReaderEnabled, as the desktop's accessibility service offers it.
#pragma once

#include <QDBusAbstractAdaptor>
#include <QObject>

namespace kiwa_test {

class A11yStatusAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.a11y.Status")
  Q_PROPERTY(bool ScreenReaderEnabled READ ScreenReaderEnabled)
  Q_PROPERTY(bool IsEnabled READ ScreenReaderEnabled)

 public:
  A11yStatusAdaptor(QObject* parent, bool enabled)
      : QDBusAbstractAdaptor(parent), enabled_(enabled) {}
  bool ScreenReaderEnabled() const { return enabled_; }
  void SetScreenReaderEnabled(bool enabled) { enabled_ = enabled; }

 private:
  bool enabled_;
};

}  // namespace kiwa_test
