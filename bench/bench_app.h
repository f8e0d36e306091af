#pragma once
// Benchmarks that draw need one application object, on the offscreen platform.

#include <QApplication>

inline void ensureApplication()
{
    if (!qApp) {
        static int argc = 1;
        static char arg0[] = "trellmar-bench";
        static char *argv[] = {arg0, nullptr};
        qputenv("QT_QPA_PLATFORM", "offscreen");
        new QApplication(argc, argv);
    }
}
