// WS-Discovery replies: any bytes, split into datagrams at NUL bytes and coming from three
// senders, go through the finder's reply handling. What must hold: no device without a serial
// number, at most one device per sender (its first reply with a serial), every field exactly
// the scope value of that reply, and a scope value that is found in the reply where it was read.
#include "fuzz_support.h"
#include "network/device_discoverer.h"

#include <QCoreApplication>
#include <QHash>

#include <cstdint>

namespace {

constexpr const char *target = "fuzz_discovery";

const QString namePrefix = QStringLiteral("onvif://www.onvif.org/name/");
const QString hardwarePrefix = QStringLiteral("onvif://www.onvif.org/hardware/");
const QString serialPrefix = QStringLiteral("onvif://www.onvif.org/serial/");

void checkScope(const QString &payload, const QString &prefix, const QString &value)
{
    if (value.isEmpty())
        return;
    fuzz::require(!value.contains(QLatin1Char(' ')), target, "a scope value holds a space");
    fuzz::require(payload.contains(prefix + value + QLatin1Char(' ')), target,
                  "a scope value that the reply does not hold");
}

void exercise(const QByteArray &bytes)
{
    DeviceDiscoverer finder;
    const QList<QByteArray> datagrams = bytes.split('\0');
    QHash<QString, QString> firstWithSerial;
    for (qsizetype i = 0; i < datagrams.size(); ++i) {
        const QString sender = QStringLiteral("192.0.2.%1").arg(i % 3 + 1);
        // As the socket hands it over: a byte per character.
        const QString payload = QString::fromLatin1(datagrams[i]);
        try {
            const QString serial = DeviceDiscoverer::scopeValue(payload, serialPrefix);
            checkScope(payload, serialPrefix, serial);
            checkScope(payload, namePrefix, DeviceDiscoverer::scopeValue(payload, namePrefix));
            checkScope(payload, hardwarePrefix, DeviceDiscoverer::scopeValue(payload, hardwarePrefix));
            if (!serial.isEmpty() && !firstWithSerial.contains(sender))
                firstWithSerial.insert(sender, payload);
            finder.addDiscoveredDevice(sender, payload);
        } catch (...) {
            fuzz::undeclared(target, "the reply handling");
        }
    }
    const QList<Device> &devices = finder.discoveredDevices();
    fuzz::require(devices.size() == firstWithSerial.size(), target,
                  "not one device per sender with a serial number");
    for (const Device &device : devices) {
        fuzz::require(!device.serialNumber.isEmpty(), target, "a device without a serial number");
        const auto first = firstWithSerial.constFind(device.ipAddress);
        fuzz::require(first != firstWithSerial.cend(), target, "a device from a sender without a serial");
        fuzz::require(device.serialNumber == DeviceDiscoverer::scopeValue(*first, serialPrefix)
                          && device.deviceName == DeviceDiscoverer::scopeValue(*first, namePrefix)
                          && device.modelName == DeviceDiscoverer::scopeValue(*first, hardwarePrefix),
                      target, "a device that is not its sender's first reply with a serial");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    fuzz::silenceLogs();
    // The finder reads one setting (the vendor probe) when it is made, once per input here; the
    // replies do not depend on it, and reading no file is what keeps the runs fast.
    qputenv("ORVANE_SETTINGS", "/nonexistent/orvane-assistant.ini");
    exercise(QByteArray()); // first-use allocations, before leak checking starts
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    exercise(QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)));
    return 0;
}
