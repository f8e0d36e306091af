#include "support/main_fixture.h"

using namespace trellmar;
using namespace trellmar::test;

class TestMainWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void discoveryConnects();
};

void TestMainWindow::discoveryConnects()
{
    MainFixture f;
    QVERIFY(f.start());
    QCOMPARE(f.w->lblConnect->text(), QStringLiteral("Connected"));
    QCOMPARE(f.w->lblUSB->text(), QStringLiteral("USB Port: 1"));
    QCOMPARE(f.commands(), QList<QByteArray>{"?"});
}

QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
