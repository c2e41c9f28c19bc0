/*
 * Implements the NetworkBackend interface by forwarding each call to the function or class that
 * does the network work. The backend object holds no state, so one shared instance serves both the
 * linked-in build and the module's entry.
 */
#include "network/network_backend_impl.h"

#include "network/camera_http.h"
#include "network/cloud_http.h"
#include "network/device_discoverer.h"
#include "network/loopback_callback_server.h"
#include "network/vesk_exchange.h"

namespace {

class QtNetworkBackend : public NetworkBackend
{
public:
    QCoro::Task<LAPIResponse> sendCameraRequest(QObject *owner, std::shared_ptr<QNetworkAccessManager> &network,
                                                CameraTransport::Request request, std::optional<QString> authorization,
                                                CameraTransport::Limits limits) override
    {
        // This method is no coroutine: it returns the callee's task as is, so no frame here keeps
        // the arguments alive.
        return CameraTransport::sendOnNetwork(owner, network, std::move(request), std::move(authorization), limits);
    }

    QCoro::Task<VeskExchangeResult> veskExchange(VeskExchangeMode mode, QString host, quint16 port, QByteArray request,
                                                 std::chrono::milliseconds connectTimeout,
                                                 std::chrono::milliseconds idleTimeout, qint64 answerLimit) override
    {
        return veskExchangeOnNetwork(mode, std::move(host), port, std::move(request), connectTimeout, idleTimeout,
                                     answerLimit);
    }

    std::unique_ptr<CloudHttpClient> makeCloudClient(QObject *owner, const QString &extraCaFile) override
    {
        return makeCloudHttpClient(owner, extraCaFile);
    }

    // Created without a QObject parent, so the caller must delete it or give it one.
    LoopbackServer *makeLoopbackServer() override { return new LoopbackCallbackServer; }

    DeviceSearch *makeDeviceSearch(QObject *parent) override { return new DeviceDiscoverer(parent); }
};

} // namespace

NetworkBackend &qtNetworkBackend()
{
    // Built on the first call; later calls return the same object, which lives until static
    // destruction.
    static QtNetworkBackend backend;
    return backend;
}
