/*
 * Refreshes the dialog's view of a camera from one server information; values from an earlier call
 * may survive only in the registration flags.
 */
#include "models/client_status.h"

void ClientStatus::takeOver(const ServerInfo &info)
{
    answered = true;
    apiVersion = info.apiVersion;
    // Both ends count: 2147483647 is kept, while 2147483648 clears even a time taken earlier.
    if (info.enabled >= -listeningLimit && info.enabled <= listeningLimit)
        listeningSeconds = info.enabled;
    else
        listeningSeconds.reset();
    switch (info.clientStatus) {
    case 0:
        registered = false;
        clientEnabled = false;
        break;
    case 1:
        registered = true;
        clientEnabled = false;
        break;
    case 3:
        registered = true;
        clientEnabled = true;
        break;
    default:
        break; // no meaning: the state stays as it was
    }
    adminRightsHeld = info.adminRightsHeld;
}
