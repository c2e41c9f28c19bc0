#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>

// A window wider than 500 logical pixels is a large screen: dialogs are centred boxes and the
// navigation sits at the side. Exactly 500 is not large.
bool largeScreen(double logicalWidth);

// Raised by `decodedBody` on bytes that are not well-formed UTF-8.
class Utf8DecodeException : public std::runtime_error
{
public:
    explicit Utf8DecodeException(const QString &message);
    QString message() const;
};

// A response body's raw bytes read as UTF-8 in strict mode: malformed input raises
// `Utf8DecodeException` instead of turning into replacement characters. The declared charset
// of the response is not consulted.
QString decodedBody(const QByteArray &body);
