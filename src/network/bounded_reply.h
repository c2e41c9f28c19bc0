#pragma once

#include <QByteArray>

#include <QCoroTask>

#include <chrono>
#include <optional>

class QNetworkReply;

// Reading one network reply within bounds, so that a peer that never answers, stalls half-way or
// sends without end costs bounded time and memory. Each caller keeps its own limits and tells
// its own failures; this only reads and says which bound, if any, ended the reply.
namespace BoundedReply {

// A limit left out is no limit.
struct Limits
{
    // No progress at all (a byte sent or received, the request written, the headers read) within
    // this from the start; without it, the idle limit holds from the start as well.
    std::optional<std::chrono::milliseconds> connect;
    // No progress for this long once the transfer has begun.
    std::optional<std::chrono::milliseconds> idle;
    // The whole reply, however it flows.
    std::optional<std::chrono::milliseconds> total;
    // The most body bytes taken; a reply that declares (Content-Length) or delivers more ends
    // at once, without reading the rest.
    std::optional<qint64> maxBody;
};

enum class End {
    finished, // the reply ended by itself (an error of its own included)
    timedOut, // a time limit aborted it
    tooLarge, // its body passed `maxBody`; it was aborted
    gone,     // the reply was deleted before it ended (its owner went): nothing of it may be touched
};

struct Outcome
{
    End end = End::finished;
    QByteArray body; // the whole body when finished, nothing otherwise
};

// Waits for `reply` to end, taking its body as it arrives. A limit reached aborts the reply.
// A reply deleted while it is awaited (with the network manager of an owner that went) ends the
// wait at once, from inside its deletion, as `gone`.
QCoro::Task<Outcome> read(QNetworkReply *reply, Limits limits);

} // namespace BoundedReply
