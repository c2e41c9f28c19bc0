#pragma once

// Registration files built and taken apart layer by layer, for the tests of the cipher and of the
// registration file contents. The layers are made here with Qt's and zlib's own calls, not with the
// code under test (only the AES-GCM step uses aes_gcm, which the public vectors check).

#include "models/aes_encryption.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

#include <zlib.h>

namespace regfile_fixtures {

inline QString sourcePath(const QString &relative)
{
    return QStringLiteral(ORVANE_SOURCE_DIR "/") + relative;
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return file.readAll();
}

// The development keys that config/orvane-assistant.dev.ini carries enciphered.
inline AESEncryption::KeyTable devKeys()
{
    return AESEncryption::keyTableFromJson(readFile(sourcePath(QStringLiteral("tests/data/dev-keys.json"))));
}

// base64 of a zlib stream (qCompress's own stream, without its four-byte length prefix).
inline QString zlibBase64(const QByteArray &data)
{
    return QString::fromLatin1(qCompress(data, 6).mid(4).toBase64());
}

inline QString fileOf(const QStringList &fields)
{
    return zlibBase64(fields.join(QLatin1Char(',')).toUtf8());
}

// The inflated text of a file, split at ",".
inline QStringList fieldsOf(const QString &file)
{
    const QByteArray compressed = QByteArray::fromBase64(file.toLatin1());
    QByteArray inflated(1 << 20, Qt::Uninitialized);
    uLongf size = static_cast<uLongf>(inflated.size());
    if (uncompress(reinterpret_cast<Bytef *>(inflated.data()), &size,
                   reinterpret_cast<const Bytef *>(compressed.constData()),
                   static_cast<uLong>(compressed.size()))
        != Z_OK)
        return {};
    inflated.resize(static_cast<qsizetype>(size));
    return QString::fromUtf8(inflated).split(QLatin1Char(','));
}

struct Layers
{
    QByteArray cipherText;
    QByteArray keyName;
    QByteArray iv;
    QByteArray tag;

    QStringList fields() const
    {
        return {QString::fromLatin1(cipherText.toBase64()), QString::fromLatin1(keyName.toBase64()),
                QString::fromLatin1(iv.toBase64()), QString::fromLatin1(tag.toBase64())};
    }
    QString file() const { return fileOf(fields()); }
};

// `plain` sealed under the development key `keyName` with a chosen IV.
inline Layers sealed(const QString &keyName, const QByteArray &iv, const QByteArray &plain)
{
    const QByteArray key = QByteArray::fromHex(devKeys().value(keyName).toLatin1());
    const aes_gcm::Sealed result = aes_gcm::seal(key, iv, plain);
    return {result.cipherText, keyName.toUtf8(), iv, result.tag};
}

// Runs the independent Python writer/reader; true when it exits with `expectedExit`.
inline bool python(const QStringList &arguments, QByteArray *output = nullptr, int expectedExit = 0)
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"),
                  QStringList{sourcePath(QStringLiteral("tests/models/regfile_interop.py"))} + arguments);
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        qWarning("regfile_interop.py did not finish");
        return false;
    }
    if (output)
        *output = process.readAllStandardOutput();
    const bool expected = process.exitStatus() == QProcess::NormalExit && process.exitCode() == expectedExit;
    if (!expected)
        qWarning("regfile_interop.py %s: exit %d: %s", qPrintable(arguments.join(QLatin1Char(' '))),
                 process.exitCode(), process.readAllStandardError().constData());
    return expected;
}

} // namespace regfile_fixtures
