/*
 * Decodes camera replies and works out digest logins, while the network backend does the actual
 * sending. A challenge header split up by digestChallenge goes into digestAuthorization, and the
 * text that returns is what send takes as its authorization for the next attempt. Nothing is kept
 * here between calls: the nonce count and the random source belong to the caller, who must pass
 * the same count on for the next request. Unusable input is raised as an exception, not returned
 * as an empty result.
 */
#include "models/camera_transport.h"

#include "models/network_backend.h"

#include <QCryptographicHash>
#include <QStringConverter>

#include <memory>

namespace {

// Lower-case hexadecimal of the UTF-8 bytes, 32 digits. Digest hashes are built from the text of
// other hashes, so the letter case matters.
QString md5Hex(const QString &text)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

} // namespace

std::optional<QString> LAPIResponse::header(const QString &name) const
{
    // The first match wins. An empty optional means the header is absent, which differs from a
    // header with an empty value.
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return std::nullopt;
}

QString LAPIResponse::body() const
{
    QString charset;
    if (const auto type = header(QStringLiteral("content-type"))) {
        const QStringList parameters = type->split(QLatin1Char(';'));
        // Piece 0 is the media type, so parameters start at 1. For text/plain; Charset="UTF-8" the
        // result is utf-8; if the parameter is repeated, the last one counts.
        for (qsizetype i = 1; i < parameters.size(); ++i) {
            const QString parameter = parameters[i].trimmed();
            const qsizetype equals = parameter.indexOf(QLatin1Char('='));
            if (equals > 0
                && parameter.left(equals).trimmed().compare(QStringLiteral("charset"),
                                                            Qt::CaseInsensitive)
                       == 0) {
                charset = parameter.mid(equals + 1).trimmed().remove(QLatin1Char('"')).toLower();
            }
        }
    }
    // Settled before the converter lookup, because the Latin-1 path below accepts every byte,
    // while here a byte such as 0x80 must raise.
    if (charset == QStringLiteral("us-ascii") || charset == QStringLiteral("ascii")) {
        for (const char c : bodyBytes)
            if (uchar(c) > 0x7f)
                throw LAPIFormatException(QStringLiteral("the body is not valid US-ASCII"));
        return QString::fromLatin1(bodyBytes);
    }
    std::optional<QStringConverter::Encoding> encoding;
    if (!charset.isEmpty())
        encoding = QStringConverter::encodingForName(charset.toLatin1().constData());
    if (!encoding || *encoding == QStringConverter::Latin1 || *encoding == QStringConverter::System)
        return QString::fromLatin1(bodyBytes);
    // Stateless makes a multi-byte sequence cut off at the end of the body an error, where a
    // stateful decoder would hold it back for a next call.
    QStringDecoder decoder(*encoding, QStringConverter::Flag::Stateless);
    // The decoding runs when the result is turned into a QString, so it has to be stored as one
    // before hasError is asked.
    QString text = decoder.decode(bodyBytes);
    if (decoder.hasError())
        throw LAPIFormatException(QStringLiteral("the body is not valid %1").arg(charset));
    return text;
}

QString LAPIResponse::headersText() const
{
    QStringList parts;
    for (const auto &[name, value] : headers)
        parts << name + QStringLiteral(": ") + value;
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

namespace CameraTransport {

ReplyTooLarge::ReplyTooLarge(qint64 limit)
    : LAPIFormatException(QStringLiteral("the reply is larger than %1 bytes").arg(limit))
{
}

QCoro::Task<LAPIResponse> send(QObject *owner, std::shared_ptr<QNetworkAccessManager> &network, Request request,
                               std::optional<QString> authorization, Limits limits)
{
    // Not a coroutine itself: the backend's task is handed straight to the caller.
    return networkBackend().sendCameraRequest(owner, network, std::move(request), std::move(authorization), limits);
}

QMap<QString, QString> digestChallenge(const QString &value)
{
    QString rest = value;
    if (rest.startsWith(QStringLiteral("Digest ")))
        rest = rest.mid(7);
    QMap<QString, QString> challenge;
    const QStringList pieces = rest.split(QStringLiteral(", "));
    for (const QString &piece : pieces) {
        // Only the first "=" separates, so a value may hold more of them: nonce="ab==" gives ab==.
        // An empty header value yields one empty piece and raises.
        const qsizetype equals = piece.indexOf(QLatin1Char('='));
        if (equals < 0)
            throw LAPIDataException(QStringLiteral("a challenge piece without \"=\""));
        challenge.insert(piece.left(equals), piece.mid(equals + 1).remove(QLatin1Char('"')));
    }
    return challenge;
}

QString digestAuthorization(const QString &method, const QString &path, const QMap<QString, QString> &challenge,
                            const QString &userName, const QString &password, qint64 &nonceCount,
                            QRandomGenerator &nonceSource)
{
    // A member missing from the challenge becomes an empty string and is hashed and sent as such.
    const QString realm = challenge.value(QStringLiteral("realm"));
    const QString nonce = challenge.value(QStringLiteral("nonce"));
    const QString qop = challenge.value(QStringLiteral("qop"));

    // Used first, advanced afterwards: a count of 26 is sent as 0000001a and leaves 27 for the
    // next request.
    const QString nc = QString::number(nonceCount, 16).rightJustified(8, QLatin1Char('0'));
    ++nonceCount;
    const quint64 high = nonceSource.bounded(0xFFFFFFFFu);
    const quint64 low = nonceSource.bounded(0xFFFFFFFFu);
    // Padding keeps the length at 16 digits when the high half is small: halves 0 and 1 give
    // 0000000000000001.
    const QString cnonce = QString::number((high << 32) | low, 16).rightJustified(16, QLatin1Char('0'));

    const QString ha1 = md5Hex(userName + QLatin1Char(':') + realm + QLatin1Char(':') + password);
    const QString ha2 = md5Hex(method + QLatin1Char(':') + path);
    // The hash takes the raw values, before the escaping below, and the header must repeat the
    // same nonce, nc, cnonce and qop, or the camera computes a different response.
    const QString response =
        md5Hex(QStringList{ha1, nonce, nc, cnonce, qop, ha2}.join(QLatin1Char(':')));

    const QList<QPair<QString, QString>> parameters{
        {QStringLiteral("username"), userName}, {QStringLiteral("realm"), realm},
        {QStringLiteral("qop"), qop},           {QStringLiteral("nonce"), nonce},
        {QStringLiteral("algorithm"), QStringLiteral("MD5")},
        {QStringLiteral("cnonce"), cnonce},     {QStringLiteral("nc"), nc},
        {QStringLiteral("uri"), path},          {QStringLiteral("response"), response},
    };
    // Quoted strings: a backslash or a double quote inside a value (a user name, a camera's
    // realm) is escaped, so that the value reads back whole and cannot end its quotes early.
    QStringList parts;
    for (const auto &[name, value] : parameters) {
        QString quoted = value;
        // Backslashes go first; in the other order, those added before the quotes would be doubled
        // too.
        quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
        parts << name + QStringLiteral("=\"") + quoted + QLatin1Char('"');
    }
    return QStringLiteral("Digest ") + parts.join(QStringLiteral(", "));
}

} // namespace CameraTransport
