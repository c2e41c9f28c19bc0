#include "extensions.h"

#include <QStringDecoder>

bool largeScreen(double logicalWidth)
{
    return logicalWidth > 500.0;
}

Utf8DecodeException::Utf8DecodeException(const QString &message)
    : std::runtime_error(message.toStdString())
{
}

QString Utf8DecodeException::message() const
{
    return QString::fromStdString(what());
}

QString decodedBody(const QByteArray &body)
{
    // Stateless: a sequence cut off at the end is an error too, not a pending state.
    // ConvertInitialBom: a leading byte order mark stays in the text, as any other character.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(body);
    if (decoder.hasError())
        throw Utf8DecodeException(QStringLiteral("FormatException: Invalid UTF-8 byte sequence"));
    return text;
}
