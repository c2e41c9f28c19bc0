// The loopback sign-in server's request-head reader: any bytes, as a connection may send them.
// What must hold: a complete head lies within the bytes and within 16 KiB, carries an HTTP/1.x
// request line and no body; reading just the head gives the same result and one byte less is
// still incomplete; "too large" only past 16 KiB; an incomplete head is at most 16 KiB.
#include "fuzz_support.h"
#include "network/loopback_callback_server.h"

#include <QCoreApplication>

#include <cstdint>

namespace {

constexpr const char *target = "fuzz_loopback";
using Outcome = LoopbackRequestHead::Outcome;

void exercise(const QByteArray &bytes)
{
    LoopbackRequestHead head;
    try {
        head = LoopbackRequestHead::read(bytes);
    } catch (...) {
        fuzz::undeclared(target, "the head reader");
    }
    switch (head.outcome) {
    case Outcome::Incomplete:
        fuzz::require(bytes.size() <= LoopbackRequestHead::maxSize, target, "an incomplete head over 16 KiB");
        fuzz::require(!bytes.contains("\r\n\r\n") && !bytes.contains("\n\n"), target,
                      "a blank line, and still incomplete");
        break;
    case Outcome::TooLarge:
        fuzz::require(bytes.size() > LoopbackRequestHead::maxSize, target, "too large within 16 KiB");
        break;
    case Outcome::Malformed:
        fuzz::require(*head.problem != '\0', target, "refused without a reason");
        break;
    case Outcome::Complete: {
        fuzz::require(head.length > 0 && head.length <= bytes.size() && head.length <= LoopbackRequestHead::maxSize,
                      target, "a head beyond the bytes or the limit");
        fuzz::require(!head.method.isEmpty() && !head.target.isEmpty() && head.version.startsWith("HTTP/1."),
                      target, "a head without an HTTP/1.x request line");
        fuzz::require(bytes.startsWith(head.method + ' ' + head.target + ' ' + head.version), target,
                      "a request line that is not the one sent");
        for (const auto &[name, value] : std::as_const(head.headers)) {
            fuzz::require(!name.isEmpty() && !value.contains('\r') && !value.contains('\n'), target,
                          "a header with a line break");
            fuzz::require(name.compare("Transfer-Encoding", Qt::CaseInsensitive) != 0, target, "a body accepted");
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                fuzz::require(value.toLongLong() == 0, target, "a body accepted");
        }
        const LoopbackRequestHead alone = LoopbackRequestHead::read(bytes.first(head.length));
        fuzz::require(alone.outcome == Outcome::Complete && alone.length == head.length && alone.target == head.target
                          && alone.headers == head.headers,
                      target, "the head alone reads differently");
        const LoopbackRequestHead shorter = LoopbackRequestHead::read(bytes.first(head.length - 1));
        fuzz::require(shorter.outcome == Outcome::Incomplete, target, "complete before its blank line");
        break;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    fuzz::silenceLogs();
    exercise(QByteArray()); // first-use allocations, before leak checking starts
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    exercise(QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)));
    return 0;
}
