// Port numbers and the devices behind them.
#include "link/port_table.h"

#include <QTest>

using namespace trellmar;

class TestPortTable : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void systemPortOrder();
    void numbersFromDevices();
};

void TestPortTable::systemPortOrder()
{
    const QStringList ordered = PortTable::orderSystemPorts(
        {"/dev/ttyS0", "/dev/ttyUSB10", "/dev/ttyACM0", "/dev/ttyUSB2", "/dev/ttyS1", "/dev/ttyUSB0"});
    QCOMPARE(ordered, QStringList({"/dev/ttyACM0", "/dev/ttyUSB0", "/dev/ttyUSB2", "/dev/ttyUSB10",
                                   "/dev/ttyS0", "/dev/ttyS1"}));
}

void TestPortTable::numbersFromDevices()
{
    const PortTable t = PortTable::fromDevices({"/dev/a", "/dev/b"});
    QCOMPARE(t.device(1), QStringLiteral("/dev/a"));
    QCOMPARE(t.device(2), QStringLiteral("/dev/b"));
    QVERIFY(t.device(0).isEmpty());
    QVERIFY(t.device(3).isEmpty());
    QVERIFY(t.device(256).isEmpty());
}

QTEST_APPLESS_MAIN(TestPortTable)
#include "test_port_table.moc"
