// The network backend of the fuzz targets: the camera's HTTP client as the program has it, and
// nothing else (no target goes to the cloud, the finder or the registration service).
#include "models/network_backend.h"
#include "network/camera_http.h"

#include <stdexcept>

namespace {

class FuzzNetworkBackend : public NetworkBackend
{
public:
    QCoro::Task<LAPIResponse> sendCameraRequest(QObject *owner, std::shared_ptr<QNetworkAccessManager> &network,
                                                CameraTransport::Request request, std::optional<QString> authorization,
                                                CameraTransport::Limits limits) override
    {
        return CameraTransport::sendOnNetwork(owner, network, std::move(request), std::move(authorization), limits);
    }

    QCoro::Task<VeskExchangeResult> veskExchange(VeskExchangeMode, QString, quint16, QByteArray,
                                                 std::chrono::milliseconds, std::chrono::milliseconds, qint64) override
    {
        throw std::logic_error("no fuzz target exchanges with the registration service");
    }

    std::unique_ptr<CloudHttpClient> makeCloudClient(QObject *, const QString &) override
    {
        throw std::logic_error("no fuzz target goes to the cloud");
    }

    LoopbackServer *makeLoopbackServer() override { throw std::logic_error("no fuzz target signs in"); }

    DeviceSearch *makeDeviceSearch(QObject *) override { throw std::logic_error("no fuzz target searches"); }
};

} // namespace

NetworkBackend &networkBackend()
{
    static FuzzNetworkBackend backend;
    return backend;
}
