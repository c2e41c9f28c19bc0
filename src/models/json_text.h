#pragma once

#include <QByteArrayView>
#include <QString>

#include <nlohmann/json.hpp>

#include <stdexcept>

// Parsing JSON text whose member order matters (registration contents, the key table) and
// writing it back compactly.
namespace json_text {

// Raised when a text is not JSON. Its text says what is wrong and where, but never quotes the
// input: the input may hold passwords or keys, and the message ends up in the log.
class JsonTextException : public std::runtime_error
{
public:
    explicit JsonTextException(const std::string &message);
    QString message() const;
};

// Deeper nesting than this is refused as not JSON: the writer recurses once per level, and no
// registration content comes anywhere near it.
constexpr int maxDepth = 512;

// Parses UTF-8 JSON text. A repeated member keeps its first place and takes the later value.
// Throws JsonTextException.
nlohmann::ordered_json parse(QByteArrayView utf8);
nlohmann::ordered_json parse(const QString &text);

// Compact form: no white space between tokens, members in their order, strings escaped as JSON
// requires and every other character (non-ASCII included) written as itself.
QString compact(const nlohmann::ordered_json &value);

// Bytes to text with every malformed UTF-8 sequence turned into U+FFFD; a leading byte order
// mark stays in the text like any other character. Never fails.
QString lenientUtf8(QByteArrayView bytes);

} // namespace json_text
