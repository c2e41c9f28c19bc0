#pragma once

#include "models/vesk_api_caller.h"

#include <optional>

// What the camera dialog shows of a camera's cloud client, taken over from its ServerInfo.
struct ClientStatus
{
    // The largest listening time taken, in seconds either way (±(2^31 - 1)). A count beyond it
    // is no time a camera means: the listening status is then unknown.
    static constexpr qint64 listeningLimit = 2147483647;

    qint64 apiVersion = 0;
    // The server information has arrived.
    bool answered = false;
    // Seconds of listening left; absent until the server information has arrived, and when the
    // camera's count is beyond `listeningLimit`.
    std::optional<qint64> listeningSeconds;
    bool registered = false;
    bool clientEnabled = false;
    bool adminRightsHeld = false;

    // Takes `info` over: the version, the listening time (when within the limit), the admin
    // rights, and the registration from the client status (0 not registered; 1 registered and
    // disabled; 3 registered and enabled; any other value changes neither).
    void takeOver(const ServerInfo &info);
};
