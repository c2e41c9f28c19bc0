#pragma once

#include "models/network_backend.h"

// The backend on Qt Network, for the module's entry and for whatever links it in.
NetworkBackend &qtNetworkBackend();
