// A window opens where it was left: its place is kept by its name when it hides and taken again
// when it shows, unless no screen shows that place any more. Dialogs that are not the
// program's own windows are left alone.
#include "app/window_places.h"
#include "core/settings_keys.h"
#include "support/session_fixture.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <QWidget>

using namespace trellmar;
using namespace trellmar::test;

class TestWindowPlaces : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void places_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("onScreen");
        QTest::addColumn<bool>("restored");
        QTest::newRow("a window of the program") << "frmHistory" << true << true;
        QTest::newRow("its place off every screen") << "frmHistory" << false << false;
        QTest::newRow("not one of the program's windows") << "QFileDialog" << true << false;
    }
    void places()
    {
        QFETCH(QString, name);
        QFETCH(bool, onScreen);
        QFETCH(bool, restored);
        TestSettings settings;
        WindowPlaces places;
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        const QPoint left = onScreen ? screen.topLeft() + QPoint(37, 41) : screen.bottomRight() + QPoint(5000, 5000);
        {
            QWidget w;
            w.setObjectName(name);
            w.resize(200, 100);
            w.show();
            w.move(left);
            w.hide();
        }
        QCOMPARE(QSettings().contains(QLatin1String(settings::WindowPlaces) + name), name.startsWith("frm"));
        QWidget again;
        again.setObjectName(name);
        again.resize(200, 100);
        const QPoint before = again.pos();
        again.show();
        QCOMPARE(again.pos() == left, restored);
        if (!restored)
            QCOMPARE(again.pos(), before);
    }
};

QTEST_MAIN(TestWindowPlaces)
#include "test_window_places.moc"
