// a11y_double on|off <ready file>: offers org.a11y.Bus with /org/a11y/bus on the session bus, its
// org.a11y.Status.ScreenReaderEnabled on or off, writes the ready file once registered and runs
// until killed.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QFile>
#include <cstdio>
#include <cstring>

#include "tests/app/forms/a11y_status_double.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: a11y_double on|off <ready file>\n");
    return 2;
  }
  QCoreApplication application(argc, argv);
  QObject root;
  new kiwa_test::A11yStatusAdaptor(&root, std::strcmp(argv[1], "on") == 0);
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.registerService("org.a11y.Bus") ||
      !bus.registerObject("/org/a11y/bus", &root, QDBusConnection::ExportAdaptors)) {
    std::fprintf(stderr, "a11y_double: cannot register on the session bus\n");
    return 1;
  }
  QFile ready(argv[2]);
  ready.open(QIODevice::WriteOnly);
  ready.close();
  return application.exec();
}
