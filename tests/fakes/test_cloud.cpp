/*
 * Serves the fake cloud over TLS from a temporary certificate folder and gives callers the details
 * and tokens to reach it. startHttps fills that folder; the path getters only build names inside
 * it, so call it before anything reads those files.
 */
#include "test_cloud.h"

#include <QDateTime>

TestCloud::TestCloud(const QString &clientId, const QString &clientSecret, QObject *parent)
    : FakeCloud(parent)
    , clientId_(clientId)
    , clientSecret_(clientSecret)
{
    setClient(clientId, clientSecret);
}

QString TestCloud::startHttps()
{
    if (!tls_.isValid())
        return QStringLiteral("no folder for the certificates: ") + tls_.errorString();
    if (const QString problem = makeTestCertificates(tls_.path()); !problem.isEmpty())
        return problem;
    return start(certificateFile(), keyFile());
}

QString TestCloud::caFile() const
{
    return tls_.filePath(QStringLiteral("ca.pem"));
}

QString TestCloud::certificateFile() const
{
    return tls_.filePath(QStringLiteral("server.pem"));
}

QString TestCloud::keyFile() const
{
    return tls_.filePath(QStringLiteral("server.key"));
}

CloudConnection TestCloud::connection() const
{
    return connection(host());
}

CloudConnection TestCloud::connection(const QString &host, bool trustCa) const
{
    // Without trust the CA path is left empty; host, client id and secret stay the same.
    return CloudConnection{host, clientId_, clientSecret_, trustCa ? caFile() : QString()};
}

void TestCloud::signIn(CloudCamAPICaller &caller)
{
    const auto [access, refresh] = issueTokens();
    // The expiry is an absolute time in epoch milliseconds, not a lifetime.
    caller.setTokens(access, QDateTime::currentMSecsSinceEpoch() + 3600000, refresh);
}
