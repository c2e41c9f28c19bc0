#pragma once

#include <QMetaType>
#include <QString>

// A camera on the local network. Every field is present; any may be empty (a camera entered by
// address has only its address). The finder fills the scopes exactly as the camera wrote them.
struct Device
{
    QString ipAddress;
    QString deviceName;
    QString modelName;
    QString serialNumber;

    friend bool operator==(const Device &, const Device &) = default;
};
Q_DECLARE_METATYPE(Device)
