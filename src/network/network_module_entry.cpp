// The network module's one exported function (Linux): the program loads the module after its
// first paint and takes the backend from here.
#include "network/network_backend_impl.h"

extern "C" Q_DECL_EXPORT NetworkBackend *orvane_network_backend()
{
    return &qtNetworkBackend();
}
