// Answers of a camera's cloud-client service: any bytes as a whole answer. What must hold: the
// body is exactly what follows the first blank line, an answer without one raises "Invalid data
// received.", a body that is not UTF-8 raises "GET /ServerInfo is unimplemented.", every other
// body gives a ServerInfo whose fields are the integer members it holds (defaults otherwise),
// and nothing but VeskAPIException ever leaves. The camera dialog's status taken over from that
// ServerInfo keeps a listening time only within ±(2^31 - 1) seconds, so that its milliseconds
// and end time stay in range; the announced length check never reads beyond the answer.
#include "fuzz_support.h"
#include "models/client_status.h"
#include "models/vesk_api_caller.h"

#include <QStringDecoder>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>

namespace {

constexpr const char *target = "fuzz_vesk";

bool isUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes); // decoding happens on the conversion
    (void)text;
    return !decoder.hasError();
}

qint64 expectedInteger(const nlohmann::json &object, const char *name)
{
    const auto member = object.find(name);
    if (member == object.end() || !member->is_number_integer())
        return 0;
    if (member->is_number_unsigned())
        return member->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max())
                   ? 0
                   : qint64(member->get<std::uint64_t>());
    return member->get<std::int64_t>();
}

void exercise(const QByteArray &answer)
{
    const qsizetype blank = answer.indexOf("\r\n\r\n");
    const std::optional<qint64> announced = VeskAPICaller::announcedLength(answer);
    fuzz::require(!announced || (blank >= 0 && *announced >= 0), target, "a length announced without a header end");
    fuzz::require(VeskAPICaller::answerCutShort(answer) == (announced && answer.size() - blank - 4 < *announced), target,
                  "an answer judged cut short against its announced length wrongly");
    QByteArray body;
    try {
        body = VeskAPICaller::answerBody(answer);
        fuzz::require(blank >= 0, target, "an answer without a blank line gave a body");
        fuzz::require(body == answer.mid(blank + 4), target, "the body is not what follows the blank line");
    } catch (const VeskAPIException &e) {
        fuzz::require(blank < 0 && e.message() == QStringLiteral("Invalid data received."), target,
                      "an answer with a blank line was refused, or with another message");
        return;
    } catch (...) {
        fuzz::undeclared(target, "answerBody");
    }

    try {
        const ServerInfo info = VeskAPICaller::serverInfoFromBody(body);
        fuzz::require(isUtf8(body), target, "a body that is not UTF-8 was read");
        const nlohmann::json value = nlohmann::json::parse(body.toStdString(), nullptr, false);
        ServerInfo expected;
        if (value.is_object()) {
            expected.apiVersion = expectedInteger(value, "APIVersion");
            expected.enabled = expectedInteger(value, "Enabled");
            expected.clientStatus = expectedInteger(value, "ClientStatus");
            const auto rights = value.find("AdminRightsHeld");
            expected.adminRightsHeld = rights != value.end() && rights->is_boolean() && rights->get<bool>();
        }
        fuzz::require(info == expected, target, "the ServerInfo fields are not the body's members");
        ClientStatus status;
        status.takeOver(info);
        const bool inRange = info.enabled >= -ClientStatus::listeningLimit && info.enabled <= ClientStatus::listeningLimit;
        fuzz::require(status.listeningSeconds.has_value() == inRange, target, "a listening time out of range was kept");
        if (status.listeningSeconds)
            (void)(*status.listeningSeconds * 1000); // the dialog's milliseconds

    } catch (const VeskAPIException &e) {
        fuzz::require(!isUtf8(body) && e.message() == QStringLiteral("GET /ServerInfo is unimplemented."),
                      target, "a UTF-8 body was refused, or with another message");
    } catch (...) {
        fuzz::undeclared(target, "serverInfoFromBody");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::silenceLogs();
    exercise(QByteArray("\r\n\r\n{}"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    exercise(QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)));
    return 0;
}
