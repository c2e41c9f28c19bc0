#pragma once

#include "models/camera_transport.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

class DeviceSearch;
class LoopbackServer;
class QNetworkAccessManager;

// One request to the cloud: where it goes, its headers in the order they are sent, its verb
// and body.
struct CloudHttpRequest
{
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray verb;
    QByteArray body;
};

// The cloud's HTTP answer: its body (at most `maxBody` bytes), its Content-Type and status.
struct CloudHttpAnswer
{
    QByteArray body;
    QByteArray contentType;
    int status = 0;
};

// The program's client of the cloud's HTTP: one pool of connections, renewed after a request
// that got no answer. Lives as long as its owner.
class CloudHttpClient
{
public:
    virtual ~CloudHttpClient() = default;
    // Sends `request` (never following a redirect) and reads the whole answer. Raises
    // CloudTransportException when no usable HTTP answer came within `idle` without progress, when
    // the answer is over `maxBody` bytes, or when the owner went away meanwhile.
    virtual QCoro::Task<CloudHttpAnswer> send(CloudHttpRequest request, std::chrono::milliseconds idle,
                                              qint64 maxBody) = 0;
};

// How one exchange with a camera's registration service ended (see VeskAPICaller). `error` is
// empty when the camera closed the connection normally; `requestWritten`: every byte of the
// request was handed over to the system, whatever came after it.
struct VeskExchangeResult
{
    QString error;
    QByteArray answer;
    bool requestWritten = false;
    bool tooLarge = false; // the answer passed the size limit; `answer` holds what came before
    bool reset = false;    // the camera ended the connection with a reset, not an orderly close
};

enum class VeskExchangeMode { Get, Post, PostWithoutListening };

// Everything that goes over the network: the sockets and HTTP clients of the cameras, the cloud,
// the sign-in's loopback server and the finder. On Linux it is a module of its own, which the
// program loads once its window is on the screen: the network library and what it brings with
// it (Kerberos, the proxy resolver) are then neither mapped nor relocated before the first paint.
// Elsewhere, and in the tests and tools, it is linked in.
class NetworkBackend
{
public:
    virtual ~NetworkBackend() = default;

    // CameraTransport::send.
    virtual QCoro::Task<LAPIResponse> sendCameraRequest(QObject *owner, std::shared_ptr<QNetworkAccessManager> &network,
                                                        CameraTransport::Request request,
                                                        std::optional<QString> authorization,
                                                        CameraTransport::Limits limits) = 0;

    // One exchange on a connection of its own to `host`:`port`: connect, write `request`, then
    // (except for the POST without listening) read until the camera closes, at most `answerLimit`
    // bytes.
    virtual QCoro::Task<VeskExchangeResult> veskExchange(VeskExchangeMode mode, QString host, quint16 port,
                                                         QByteArray request, std::chrono::milliseconds connectTimeout,
                                                         std::chrono::milliseconds idleTimeout, qint64 answerLimit) = 0;

    // A cloud client whose connections belong to `owner` (they go with it); `extraCaFile` is a
    // PEM file trusted besides the system's certificates ("" for none).
    virtual std::unique_ptr<CloudHttpClient> makeCloudClient(QObject *owner, const QString &extraCaFile) = 0;

    // The sign-in's one-shot server, not yet listening.
    virtual LoopbackServer *makeLoopbackServer() = 0;

    // A new search for cameras on the local network (the settings' seams applied), a child of
    // `parent`.
    virtual DeviceSearch *makeDeviceSearch(QObject *parent) = 0;
};

// The backend, loaded at the first call. When it cannot be loaded, the reason is logged and
// every operation fails as a network failure does: the program keeps running without it.
NetworkBackend &networkBackend();

#ifndef Q_OS_WIN
// The backend of the first of `paths` that is the network module. When none is, the reason is
// logged and the backend returned fails every operation as a network failure does (and finds no
// camera). The program's `networkBackend()` is the one of its own places.
NetworkBackend &moduleNetworkBackend(const QStringList &paths);
#endif

// The name of the module's one function, which returns the backend.
inline constexpr const char *networkBackendEntryName = "orvane_network_backend";
using NetworkBackendEntry = NetworkBackend *(*)();
