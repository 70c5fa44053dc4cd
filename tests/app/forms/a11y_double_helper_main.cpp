// a11y_double on|off <ready file> [<flip file>]: offers org.a11y.Bus with /org/a11y/bus on the
// session bus, its org.a11y.Status.ScreenReaderEnabled on or off, writes the ready file once
// registered and runs until killed. With a flip file, the property turns over once that file
// appears and the change is announced with PropertiesChanged, as the desktop does when a screen
// reader starts.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QTimer>
#include <QVariantMap>
#include <cstdio>
#include <cstring>

#include "tests/app/forms/a11y_status_double.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: a11y_double on|off <ready file> [<flip file>]\n");
    return 2;
  }
  QCoreApplication application(argc, argv);
  QObject root;
  auto* status = new kiwa_test::A11yStatusAdaptor(&root, std::strcmp(argv[1], "on") == 0);
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.registerService("org.a11y.Bus") ||
      !bus.registerObject("/org/a11y/bus", &root, QDBusConnection::ExportAdaptors)) {
    std::fprintf(stderr, "a11y_double: cannot register on the session bus\n");
    return 1;
  }
  QTimer flipWatch;
  if (argc == 4) {
    const QString flipFile = argv[3];
    QObject::connect(&flipWatch, &QTimer::timeout, [&flipWatch, flipFile, status, &bus] {
      if (!QFile::exists(flipFile)) return;
      flipWatch.stop();
      status->SetScreenReaderEnabled(!status->ScreenReaderEnabled());
      QDBusMessage changed = QDBusMessage::createSignal(
          "/org/a11y/bus", "org.freedesktop.DBus.Properties", "PropertiesChanged");
      changed << QString("org.a11y.Status")
              << QVariantMap{{"ScreenReaderEnabled", status->ScreenReaderEnabled()}}
              << QStringList();
      bus.send(changed);
    });
    flipWatch.start(20);
  }
  QFile ready(argv[2]);
  ready.open(QIODevice::WriteOnly);
  ready.close();
  return application.exec();
}
