#include "models/json_text.h"

#include <QStringDecoder>

namespace json_text {

JsonTextException::JsonTextException(const std::string &message)
    : std::runtime_error(message)
{
}

QString JsonTextException::message() const
{
    return QString::fromStdString(what());
}

namespace {

// The parser's messages end with "; last read: '<the token>'" for a bad token, which would copy a
// piece of the input (a password, a key) into the log. Everything from there on is dropped.
std::string withoutInput(const std::string &message)
{
    const auto cut = message.find("; last read:");
    return cut == std::string::npos ? message : message.substr(0, cut);
}

// Nesting depth of the text, counted outside strings. For well-formed JSON this is exact; for
// anything else the parser reports its own error.
void checkDepth(QByteArrayView utf8)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : utf8) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth)
                throw JsonTextException("nesting deeper than " + std::to_string(maxDepth) + " levels");
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
}

} // namespace

nlohmann::ordered_json parse(QByteArrayView utf8)
{
    checkDepth(utf8);
    try {
        return nlohmann::ordered_json::parse(utf8.begin(), utf8.end());
    } catch (const nlohmann::ordered_json::exception &error) {
        throw JsonTextException(withoutInput(error.what()));
    }
}

nlohmann::ordered_json parse(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    return parse(QByteArrayView(utf8));
}

QString compact(const nlohmann::ordered_json &value)
{
    return QString::fromStdString(
        value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

QString lenientUtf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

} // namespace json_text
