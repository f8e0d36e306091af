#include "print/paper.h"

#include <QGuiApplication>

namespace trellmar {

std::unique_ptr<QCoreApplication> makeApplication(int &argc, char **argv, bool paper)
{
    if (!paper)
        return std::make_unique<QCoreApplication>(argc, argv);
    // No display is needed to draw on paper, whatever the session has.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QGuiApplication>(argc, argv);
}

bool paperReady(QString *why)
{
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return true;
    if (why)
        *why = QStringLiteral("drawing the record needs Qt Gui, and no QGuiApplication runs");
    return false;
}

} // namespace trellmar
