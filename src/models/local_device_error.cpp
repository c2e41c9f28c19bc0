/*
 * Each constructor passes its own class name as a literal to the shared base, which builds the
 * full text once, so a handler that catches the base by reference still reports the concrete type.
 */
#include "models/local_device_error.h"

// toStdString() encodes as UTF-8, matching the decoding in text(). An empty message keeps the
// separator, giving "LAPIException: ".
LocalDeviceError::LocalDeviceError(const QString &typeName, const QString &message)
    : std::runtime_error((typeName + QStringLiteral(": ") + message).toStdString())
    , message_(message)
{
}

LAPIException::LAPIException(const QString &detail)
    : LocalDeviceError(QStringLiteral("LAPIException"), detail)
{
}

AuthenticationException::AuthenticationException(const QString &message)
    : LocalDeviceError(QStringLiteral("AuthenticationException"), message)
{
}

LAPIConnectionException::LAPIConnectionException(const QString &message)
    : LocalDeviceError(QStringLiteral("LAPIConnectionException"), message)
{
}

LAPIFormatException::LAPIFormatException(const QString &message)
    : LocalDeviceError(QStringLiteral("LAPIFormatException"), message)
{
}

LAPIDataException::LAPIDataException(const QString &message)
    : LocalDeviceError(QStringLiteral("LAPIDataException"), message)
{
}

LAPIEncryptionException::LAPIEncryptionException(const QString &message)
    : LocalDeviceError(QStringLiteral("LAPIEncryptionException"), message)
{
}
