#pragma once

#include "fakes/fake_camera.h"

#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>

#include <memory>
#include <vector>

// Points ORVANE_SETTINGS at a copy, written to `path`, of the settings file it names, with each
// key of `values` set (its line replaced). "" on success, else what went wrong.
QString useSettingsCopy(const QString &path, const QList<QPair<QString, QString>> &values);

// A TCP port free on `address` at the moment (0 when none could be had).
quint16 freePort(const QHostAddress &address);

// Simulated cameras on loopback addresses of a test's own, found by the program's real search:
// a probe listener on 127.0.0.1 hands each probe to the cameras, and the settings send the
// program's probes there.
class LoopbackCameras
{
public:
    // Listens for the program's probes. "" on success, else what went wrong.
    QString listen();
    quint16 probePort() const { return listener_.port(); }

    // The options of a camera on `address` as the end-to-end tests place it: named
    // "Cam-<last number of the address>", its cloud-client service on the real port, its
    // management API on `lapiPort`, reporting itself 300 ms after it holds connection
    // information to the cloud simulator that `cloudCaFile` trusts.
    static FakeCameraOptions options(const char *address, const char *serial, quint16 lapiPort,
                                     const QString &cloudCaFile);
    // Starts a camera and has it answer the probes; null with `error` set when a bind fails.
    FakeCamera *add(const FakeCameraOptions &options, QString *error);
    FakeCamera *camera(const QHostAddress &address) const;
    FakeCamera *camera(int index) const { return cameras_.at(size_t(index)).get(); }
    // Stops every camera.
    void clear() { cameras_.clear(); }

    // useSettingsCopy with the probes sent to this listener from `localAddress` (an address of
    // the test's own), and `more` keys besides.
    QString useInSettings(const QString &path, const QString &localAddress,
                          QList<QPair<QString, QString>> more = {}) const;

private:
    FakeProbeListener listener_;
    std::vector<std::unique_ptr<FakeCamera>> cameras_;
};
