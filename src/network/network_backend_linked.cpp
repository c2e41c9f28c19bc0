// The backend for the builds that link the network in: Windows, the tests and the tools.
#include "network/network_backend_impl.h"

NetworkBackend &networkBackend()
{
    return qtNetworkBackend();
}
