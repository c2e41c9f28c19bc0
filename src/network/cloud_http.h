#pragma once

#include "models/network_backend.h"

// The network side of the cloud client (`NetworkBackend::makeCloudClient`).
std::unique_ptr<CloudHttpClient> makeCloudHttpClient(QObject *owner, const QString &extraCaFile);
