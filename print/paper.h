#pragma once
// Drawing a record needs Qt Gui's fonts, and so a QGuiApplication; a program with no display
// (the command line) makes one on the offscreen platform for that alone.

#include <QCoreApplication>
#include <QString>
#include <memory>

namespace trellmar {

// A QGuiApplication on the offscreen platform when `paper`, else a QCoreApplication.
std::unique_ptr<QCoreApplication> makeApplication(int &argc, char **argv, bool paper);

// A record can be drawn now; false, with why not, when no QGuiApplication runs.
bool paperReady(QString *why);

} // namespace trellmar
