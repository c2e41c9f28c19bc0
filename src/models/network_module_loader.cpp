// The network backend from its module (Linux).
#include "models/cloud_replies.h"
#include "models/device_search.h"
#include "models/loopback_server.h"
#include "models/network_backend.h"
#include "models/program_module.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcNetworkBackend, "network_backend")

namespace {

const QString &unavailable()
{
    static const QString text = QStringLiteral("the program's network module cannot be loaded");
    return text;
}

// Without its module the program goes on: every operation over the network fails as a network
// failure does (the cause is in the log), and searches find nothing.
class UnavailableCloudClient : public CloudHttpClient
{
public:
    QCoro::Task<CloudHttpAnswer> send(CloudHttpRequest, std::chrono::milliseconds, qint64) override
    {
        throw CloudTransportException(unavailable());
        co_return {};
    }
};

class UnavailableLoopbackServer : public LoopbackServer
{
public:
    void setHandler(Handler) override {}
    bool listenOnLoopback(quint16) override { return false; }
    QString errorString() const override { return unavailable(); }
    bool isListening() const override { return false; }
    quint16 serverPort() const override { return 0; }
    void close() override {}
    int connectionCount() const override { return 0; }
};

class UnavailableSearch : public DeviceSearch
{
public:
    using DeviceSearch::DeviceSearch;
    QCoro::Task<> execute() override { co_return; }
    const QList<Device> &discoveredDevices() const override { return none_; }
    void endReceivingResponses() override {}

private:
    QList<Device> none_;
};

class UnavailableBackend : public NetworkBackend
{
public:
    QCoro::Task<LAPIResponse> sendCameraRequest(QObject *, std::shared_ptr<QNetworkAccessManager> &,
                                                CameraTransport::Request, std::optional<QString>,
                                                CameraTransport::Limits) override
    {
        throw LAPIConnectionException(unavailable());
        co_return {};
    }

    QCoro::Task<VeskExchangeResult> veskExchange(VeskExchangeMode, QString, quint16, QByteArray,
                                                 std::chrono::milliseconds, std::chrono::milliseconds, qint64) override
    {
        VeskExchangeResult result;
        result.error = unavailable();
        co_return result;
    }

    std::unique_ptr<CloudHttpClient> makeCloudClient(QObject *, const QString &) override
    {
        return std::make_unique<UnavailableCloudClient>();
    }

    LoopbackServer *makeLoopbackServer() override { return new UnavailableLoopbackServer; }

    DeviceSearch *makeDeviceSearch(QObject *parent) override { return new UnavailableSearch(parent); }
};

} // namespace

NetworkBackend &moduleNetworkBackend(const QStringList &paths)
{
    QStringList problems;
    if (const auto entry = reinterpret_cast<NetworkBackendEntry>(loadProgramModule(paths, networkBackendEntryName, &problems))) {
        if (NetworkBackend *backend = entry())
            return *backend;
        problems.append(QStringLiteral("the module made no backend"));
    }
    qCCritical(lcNetworkBackend).noquote() << QStringLiteral("The program's network module cannot be loaded, so "
                                                             "nothing goes over the network: ")
                                                  + problems.join(QStringLiteral("; "));
    static UnavailableBackend none;
    return none;
}
