// Port numbers and the devices behind them.
#include "link/port_table.h"

#include <QTest>

using namespace trellmar;

class TestPortTable : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void systemPortOrder();
    void numbersFromDevices();
    void lastPortFirst_data();
    void lastPortFirst();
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

// The port the controller was found on last time is tried first; a port gone since, or none,
// leaves the order alone; devices named on the command line keep the order given.
void TestPortTable::lastPortFirst_data()
{
    QTest::addColumn<QString>("last");
    QTest::addColumn<QStringList>("order");
    const QStringList system{"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyS0"};
    QTest::newRow("moved to the front") << "/dev/ttyS0" << QStringList{"/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyUSB1"};
    QTest::newRow("first already") << "/dev/ttyUSB0" << system;
    QTest::newRow("gone since") << "/dev/ttyUSB7" << system;
    QTest::newRow("none") << "" << system;
}

void TestPortTable::lastPortFirst()
{
    QFETCH(QString, last);
    QFETCH(QStringList, order);
    QCOMPARE(PortTable::withFirst({"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyS0"}, last), order);
    PortTable given = PortTable::fromDevices({"/dev/a", "/dev/b"});
    given.preferFirst("/dev/b");
    QCOMPARE(given.devices(), (QStringList{"/dev/a", "/dev/b"}));
}

QTEST_APPLESS_MAIN(TestPortTable)
#include "test_port_table.moc"
