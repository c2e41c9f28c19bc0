#pragma once

#include "fakes/fake_cloud.h"
#include "models/cloud_cam_api_caller.h"

#include <QString>
#include <QTemporaryDir>

// The cloud simulator as most tests meet it: over HTTPS on loopback with throw-away test
// certificates of its own, one OAuth client, and the connection a caller needs to reach it.
class TestCloud : public FakeCloud
{
public:
    TestCloud(const QString &clientId, const QString &clientSecret, QObject *parent = nullptr);

    // Makes the certificates (in a folder that lives as long as the cloud) and serves HTTPS
    // with them on 127.0.0.1. "" on success, else what went wrong.
    QString startHttps();
    // The CA that signed the cloud's certificate.
    QString caFile() const;
    // The cloud's certificate and key (PEM files), for a peer that poses as this cloud.
    QString certificateFile() const;
    QString keyFile() const;
    // What a CloudCamAPICaller needs to reach this cloud as its client; `host` instead of the
    // cloud's own (a peer in front of it, say), and without the CA for a caller that must not
    // trust it.
    CloudConnection connection() const;
    CloudConnection connection(const QString &host, bool trustCa = true) const;
    // Gives `caller` this cloud's tokens as a sign-in would, the access token good for an hour.
    void signIn(CloudCamAPICaller &caller);

private:
    QTemporaryDir tls_;
    QString clientId_;
    QString clientSecret_;
};
