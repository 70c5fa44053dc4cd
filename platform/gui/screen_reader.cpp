/*
 * Keeps one flag, running_, in step with the accessibility service on the session bus. The
 * constructor subscribes to two signals and then reads the property; later the flag follows what
 * the service announces and whether its bus name has an owner. Running() returns the stored flag
 * without a bus call.
 */
#include "platform/gui/screen_reader.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <cstdio>

namespace kura {
namespace {

const char* kService = "org.a11y.Bus";
const char* kPath = "/org/a11y/bus";
const char* kInterface = "org.a11y.Status";
const char* kProperty = "ScreenReaderEnabled";

}  // namespace

TScreenReaderStatus& TScreenReaderStatus::Instance() {
  static TScreenReaderStatus* status = new TScreenReaderStatus();  // lives as long as the process
  return *status;
}

TScreenReaderStatus::TScreenReaderStatus() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  if (!bus.connect(kService, kPath, "org.freedesktop.DBus.Properties", "PropertiesChanged", this,
                   SLOT(PropertiesChanged(QString, QVariantMap, QStringList)))) {
    std::fprintf(stderr, "kiwa3: changes of the screen reader's state cannot be followed\n");
  }
  bus.connect("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
              "NameOwnerChanged", this, SLOT(OwnerChanged(QString, QString, QString)));
  // Comes after the subscriptions: a change made in between still arrives as a signal, where the
  // other order could miss it.
  ReadNow();
}

void TScreenReaderStatus::ReadNow() {
  // Cleared first, so that the early returns below mean no screen reader.
  running_ = false;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  QDBusConnectionInterface* names = bus.interface();
  // A method call to a name without an owner can make the bus start the service, so ownership is
  // checked first.
  if (names == nullptr || !names->isServiceRegistered(kService).value()) return;
  QDBusMessage call =
      QDBusMessage::createMethodCall(kService, kPath, "org.freedesktop.DBus.Properties", "Get");
  call << QString(kInterface) << QString(kProperty);
  // A short limit: an accessibility service that hangs must not hold up the program.
  QDBusReply<QDBusVariant> reply = bus.call(call, QDBus::Block, 1000);
  running_ = reply.isValid() && reply.value().variant().toBool();
}

void TScreenReaderStatus::PropertiesChanged(const QString& interface, const QVariantMap& changed,
                                            const QStringList& invalidated) {
  if (interface != kInterface) return;
  if (changed.contains(kProperty)) {
    running_ = changed.value(kProperty).toBool();
  } else if (invalidated.contains(kProperty)) {
    // The service may announce a change without the new value, which then has to be fetched.
    ReadNow();
  }
}

void TScreenReaderStatus::OwnerChanged(const QString& name, const QString&,
                                       const QString& newOwner) {
  if (name != kService) return;
  // No new owner means that the service left the bus; a new one may hold another value.
  if (newOwner.isEmpty()) {
    running_ = false;
  } else {
    ReadNow();
  }
}

}  // namespace kura
