// Answers of the cloud: the first byte picks the reader (its value modulo 4: 0 the token
// answer, 1 the registration answer, 2 and 3 a listing page) and, for the token answer, the
// declared content type (the selector divided by 4); the rest is the body. What must hold: a
// token answer is used only when it is a JSON object, and then gives its token members
// unchanged; a listing page gives a record for each complete element, in order,
// with the element's texts, and no other; the registration answer gives its "connection_info"
// text or ""; and nothing but the cloud client's own errors (or the UTF-8 decoding error)
// ever leaves.
#include "extensions.h"
#include "fuzz_support.h"
#include "models/cloud_replies.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <iterator>

namespace {

constexpr const char *target = "fuzz_cloud";
using json = nlohmann::json;

// Throws a JSON exception when the member is missing or is not a string, so callers either check
// with textMembers first or let the throw count as a failure.
QString text(const json &value, const char *name)
{
    return QString::fromStdString(value.at(name).get<std::string>());
}

// An element that is not an object contains no names and so is incomplete; an empty string still
// counts as text.
bool textMembers(const json &element, std::initializer_list<const char *> names)
{
    for (const char *name : names)
        if (!element.contains(name) || !element.at(name).is_string())
            return false;
    return true;
}

void tokens(const QByteArray &body, char selector)
{
    static const QByteArray types[] = {"application/json", "application/json; charset=utf-8",
                                       "text/html; charset=\"ISO-8859-1\"", "", "text/plain; charset=bogus"};
    // The cast keeps bytes above 127 from giving a negative index. A first input byte of 4 arrives
    // here as 1 and picks the utf-8 type; 20 arrives as 5 and wraps to the first.
    const QByteArray &type = types[quint8(selector) % std::size(types)];
    try {
        const auto reply = CloudReplies::tokenReply(body, type, QStringLiteral("fuzz"));
        if (reply) {
            // Only the type naming utf-8 is expected to decode as UTF-8. The others, with no
            // charset or an unknown one, are expected to read one character per byte.
            const QString decoded = type.contains("utf-8") ? QString::fromUtf8(body) : QString::fromLatin1(body);
            // With exceptions off, malformed text gives a discarded value, which fails the object
            // check below instead of throwing.
            const json value = json::parse(decoded.toStdString(), nullptr, false);
            fuzz::require(value.is_object(), target, "a token answer that is no object was used");
            fuzz::require(text(value, "access_token") == reply->accessToken
                              && text(value, "refresh_token") == reply->refreshToken,
                          target, "the tokens differ from the answer's members");
        }
    } catch (const CloudResponseException &) {
    } catch (...) {
        fuzz::undeclared(target, "tokenReply");
    }
}

// Walks the page and the records in step: `complete` counts the complete elements so far and is
// also the index of the next record. With two complete elements around one whose "id" is a number,
// the middle one is skipped and exactly two records must come back.
template<typename Record, typename Read, typename Check>
void listing(const json &page, Read read, std::initializer_list<const char *> names, Check check)
{
    try {
        const QList<Record> records = read(page);
        qsizetype complete = 0;
        if (page.is_object() && page.contains("results")) {
            // Iterating a JSON object visits its values, so a "results" that is an object is held
            // to the same rule as an array.
            for (const json &element : page.at("results")) {
                if (!textMembers(element, names))
                    continue;
                // Must come before the next check, which indexes `records` with the same counter.
                fuzz::require(complete < records.size(), target, "a complete element gave no record");
                fuzz::require(check(element, records.at(complete++)), target, "a record differs from its element");
            }
        }
        fuzz::require(complete == records.size(), target, "a record came from nowhere");
        // The size counts incomplete elements too, so a page can be full while giving fewer
        // records than pageSize.
        fuzz::require(CloudReplies::fullPage(page) == (page.is_object() && page.contains("results")
                                                       && page.at("results").is_array()
                                                       && page.at("results").size() >= CloudReplies::pageSize),
                      target, "the full-page test is wrong");
    } catch (const CloudResponseException &) {
    } catch (...) {
        fuzz::undeclared(target, "a listing");
    }
}

void exercise(const QByteArray &input)
{
    if (input.isEmpty())
        return;
    // The first byte is taken off here, so an input of one byte still runs its reader, on an empty
    // body.
    const char selector = input.at(0);
    const QByteArray body = input.mid(1);
    switch (quint8(selector) % 4) {
    case 0:
        tokens(body, char(quint8(selector) / 4));
        return;
    case 1: {
        // Declared outside the try so that the comparison below runs outside it, where its own
        // exceptions are not mistaken for the reader's.
        QString decoded;
        try {
            decoded = CloudReplies::connectionInfo(body);
        } catch (const Utf8DecodeException &) {
            return;
        } catch (const CloudResponseException &) {
            return;
        } catch (...) {
            fuzz::undeclared(target, "connectionInfo");
        }
        // An empty result is accepted without a look at the body; only a text that was returned
        // has to match the member.
        if (!decoded.isEmpty()) {
            const json value = json::parse(QString::fromUtf8(body).toStdString(), nullptr, false);
            fuzz::require(value.is_object() && text(value, "connection_info") == decoded, target,
                          "the connection information is not the answer's member");
        }
        return;
    }
    default:
        break;
    }
    // The body is decoded and parsed once, and all three listing readers get the same page. Text
    // that is not JSON still reaches them as a discarded value, from which no record may come.
    QString decoded;
    try {
        decoded = decodedBody(body);
    } catch (const Utf8DecodeException &) {
        return;
    } catch (...) {
        fuzz::undeclared(target, "decodedBody");
    }
    const json page = json::parse(decoded.toStdString(), nullptr, false);
    // Compares each named member with its record field, stopping at the first difference. The text
    // lookups cannot throw here, because listing calls this only for elements that passed
    // textMembers.
    const auto same = [](const json &element, const auto &...pairs) {
        return ((text(element, pairs.first) == pairs.second) && ...);
    };
    listing<Project>(page, CloudReplies::projects, {"id", "name"}, [&](const json &e, const Project &r) {
        return same(e, std::pair{"id", r.id}, std::pair{"name", r.name});
    });
    listing<CameraGroup>(page, CloudReplies::cameraGroups, {"id", "name"},
                         [&](const json &e, const CameraGroup &r) {
                             return same(e, std::pair{"id", r.id}, std::pair{"name", r.name});
                         });
    // Five texts make a camera complete, so an element with only "id" and "name" must give a
    // project and a camera group but no camera.
    listing<Camera>(page, CloudReplies::cameras, {"id", "name", "model_name", "serial_number", "camera_group"},
                    [&](const json &e, const Camera &r) {
                        return same(e, std::pair{"id", r.id}, std::pair{"name", r.name},
                                    std::pair{"model_name", r.modelName},
                                    std::pair{"serial_number", r.serialNumber},
                                    std::pair{"camera_group", r.cameraGroup});
                    });
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::silenceLogs();
    // "S" is byte 83, and 83 modulo 4 is 3, so this runs the listing readers once on an empty page
    // before the fuzzer's own inputs.
    exercise(QByteArray("S{\"results\":[]}"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // The bytes are copied, so the fuzzer's buffer is never modified; a size of 0 gives an empty
    // array, which exercise ignores.
    exercise(QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)));
    return 0;
}
