// Whether a screen reader runs: the property ScreenReaderEnabled of the interface org.a11y.Status
// of the accessibility bus's service (org.a11y.Bus, object /org/a11y/bus) on the session bus. The
// value is read once and then followed through the service's PropertiesChanged signal. Without a
// session bus, or without the service, no screen reader runs.
//
// Thread-safety: GUI thread only.
#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace kura {

class TScreenReaderStatus : public QObject {
  Q_OBJECT
 public:
  // The one watcher of the process, made on first use (a QApplication must exist).
  static TScreenReaderStatus& Instance();

  bool Running() const { return running_; }

 private slots:
  void PropertiesChanged(const QString& interface, const QVariantMap& changed,
                         const QStringList& invalidated);
  void OwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);

 private:
  TScreenReaderStatus();
  void ReadNow();

  bool running_ = false;
};

}  // namespace kura
