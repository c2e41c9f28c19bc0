#pragma once

#include "models/camera_transport.h"

// The network side of `CameraTransport::send`, which reaches it through the network backend.
namespace CameraTransport {

QCoro::Task<LAPIResponse> sendOnNetwork(QObject *owner, std::shared_ptr<QNetworkAccessManager> &network,
                                        Request request, std::optional<QString> authorization, Limits limits);

} // namespace CameraTransport
