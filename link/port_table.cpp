#include "link/port_table.h"

#include <QCollator>
#include <QSerialPortInfo>
#include <algorithm>

namespace trellmar {

PortTable PortTable::fromSystem()
{
    PortTable t;
#ifdef Q_OS_WIN
    t.m_comNaming = true;
#else
    QStringList names;
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : ports)
        names << info.systemLocation();
    t.m_devices = orderSystemPorts(names);
#endif
    return t;
}

PortTable PortTable::fromDevices(const QStringList &devices)
{
    PortTable t;
    t.m_devices = devices;
    return t;
}

QString PortTable::device(int n) const
{
    if (n < 1 || n > 255)
        return {};
    if (m_comNaming)
        return QStringLiteral("COM%1").arg(n);
    return n <= m_devices.size() ? m_devices[n - 1] : QString();
}

QStringList PortTable::orderSystemPorts(QStringList names)
{
    auto isUsb = [](const QString &n) {
        return n.contains(QLatin1String("ttyUSB")) || n.contains(QLatin1String("ttyACM"));
    };
    QCollator collator;
    collator.setNumericMode(true); // ttyUSB2 before ttyUSB10
    std::stable_sort(names.begin(), names.end(), [&](const QString &a, const QString &b) {
        if (isUsb(a) != isUsb(b))
            return isUsb(a);
        return collator.compare(a, b) < 0;
    });
    return names;
}

} // namespace trellmar
