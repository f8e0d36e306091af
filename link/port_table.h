#pragma once
// Maps the port numbers the program works with (1..255) to serial devices.

#include <QString>
#include <QStringList>

namespace trellmar {

class PortTable {
public:
    // On Windows port N is COMN. Elsewhere: the given devices, numbered 1, 2, ... in order;
    // without them, the serial ports the system lists, USB adapters first.
    static PortTable fromSystem();
    static PortTable fromDevices(const QStringList &devices);

    // The device behind port n, or an empty string when there is none.
    QString device(int n) const;
    const QStringList &devices() const { return m_devices; }
    bool isComNaming() const { return m_comNaming; }
    // The table as it would be made now: a list from the system is read again, so an adapter
    // plugged in since has its place; devices given by name stay as they are.
    PortTable refreshed() const;

    // A system list tries this device first (the port the controller was found on last time),
    // so a machine with several adapters finds it at once; refreshed() keeps the wish.
    void preferFirst(const QString &device);

    // The device is a simulated controller (the demo's), not a unit in the field.
    void markSimulated(const QString &device) { m_simulated << device; }
    bool isSimulated(int n) const { return !device(n).isEmpty() && m_simulated.contains(device(n)); }

    // Orders system port names the way the table numbers them: ttyUSB and ttyACM first,
    // each group by name.
    static QStringList orderSystemPorts(QStringList names);
    // `names` with `device` moved to the front, when it is among them.
    static QStringList withFirst(QStringList names, const QString &device);

private:
    QStringList m_devices;
    bool m_comNaming = false;
    bool m_fromSystem = false;
    QStringList m_simulated;
    QString m_preferred;
};

} // namespace trellmar
