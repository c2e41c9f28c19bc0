#pragma once

#include "models/network_backend.h"

// The network side of a registration-service exchange (`NetworkBackend::veskExchange`).
QCoro::Task<VeskExchangeResult> veskExchangeOnNetwork(VeskExchangeMode mode, QString host, quint16 port,
                                                      QByteArray request, std::chrono::milliseconds connectTimeout,
                                                      std::chrono::milliseconds idleTimeout, qint64 answerLimit);
