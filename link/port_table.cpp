/*
 * Builds the tables that map port numbers to devices. A system table names COMn on Windows, or
 * elsewhere numbers the listed serial devices with USB adapters first. A table made from a device
 * list keeps the list as given. refreshed() rebuilds a system table and carries over the simulated
 * marks and the preferred device, which preferFirst() moves to the front.
 */
#include "link/port_table.h"

#include <QSerialPortInfo>
#include <algorithm>

namespace trellmar {

PortTable PortTable::fromSystem()
{
    PortTable t;
    t.m_fromSystem = true;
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

PortTable PortTable::refreshed() const
{
    if (!m_fromSystem)
        return *this;
    PortTable t = fromSystem();
    t.m_simulated = m_simulated;
    t.preferFirst(m_preferred);
    return t;
}

void PortTable::preferFirst(const QString &device)
{
    m_preferred = device;
    // A table of given devices keeps its numbering, so the wish is only recorded.
    if (m_fromSystem)
        m_devices = withFirst(m_devices, device);
}

QStringList PortTable::withFirst(QStringList names, const QString &device)
{
    // An empty device, or one not in the list, leaves the order alone; at index 0 it is already
    // first.
    const qsizetype i = device.isEmpty() ? -1 : names.indexOf(device);
    if (i > 0)
        names.move(i, 0);
    return names;
}

QString PortTable::device(int n) const
{
    // Numbers outside 1..255 name no device under either naming.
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
    // ttyUSB2 before ttyUSB10: compare the name, then the number it ends in.
    auto key = [](const QString &n) {
        qsizetype i = n.size();
        while (i > 0 && n[i - 1].isDigit())
            --i;
        // For ttyUSB10 the key is ("ttyUSB", 10), which sorts after ("ttyUSB", 2); a name with no
        // trailing digits gets the number 0.
        return std::pair(n.left(i), n.mid(i).toULongLong());
    };
    std::stable_sort(names.begin(), names.end(), [&](const QString &a, const QString &b) {
        if (isUsb(a) != isUsb(b))
            return isUsb(a);
        const auto ka = key(a), kb = key(b);
        // Equal keys, as for ttyS01 and ttyS1, fall back to the whole name so the order stays
        // strict.
        return ka != kb ? ka < kb : a < b;
    });
    return names;
}

} // namespace trellmar
