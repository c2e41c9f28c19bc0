// The program's network backend on Linux: the module in the package's private folder (or beside
// the program, in the build folder), loaded at the first operation that goes over the network.
// That is the first search, after the first paint: the network library is not mapped before.
#include "models/network_backend.h"
#include "models/program_module.h"

NetworkBackend &networkBackend()
{
    static NetworkBackend &backend = moduleNetworkBackend(programModulePaths(QStringLiteral(ORVANE_NETWORK_MODULE)));
    return backend;
}
