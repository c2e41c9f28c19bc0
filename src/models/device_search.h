#pragma once

#include "models/device.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>

// One search for the cameras on the local network, as the Local tab drives it. The network
// backend makes it (the finder on WS-Discovery).
class DeviceSearch : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Opens the sockets and sends the probes; completes when the last probe has been handed to
    // its socket, and receiving goes on after that. Never throws.
    virtual QCoro::Task<> execute() = 0;
    // The devices found so far, in the order of the first reply from each address.
    virtual const QList<Device> &discoveredDevices() const = 0;
    // Closes every socket; afterwards nothing is added. Safe to call again.
    virtual void endReceivingResponses() = 0;
};
