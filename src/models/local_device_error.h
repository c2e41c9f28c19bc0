#pragma once

#include <QString>

#include <stdexcept>

// Everything an operation of `LocalDeviceConnector` can fail with derives from this one type, so
// a dialog that turns any camera failure into its error step catches `LocalDeviceError` alone.
// `what()` is the exception's text: its class name, ": " and its message.
class LocalDeviceError : public std::runtime_error
{
public:
    LocalDeviceError(const QString &typeName, const QString &message);
    QString message() const { return message_; }
    QString text() const { return QString::fromUtf8(what()); }

private:
    QString message_;
};

// The camera answered, but not with what the operation needs. Raised with an empty message
// (the type alone tells the failure), save for a log package over its size limit.
class LAPIException : public LocalDeviceError
{
public:
    explicit LAPIException(const QString &detail = QString());
    QString detail() const { return message(); }
};

// The camera refused the credentials: a 401 to the request that carried them.
class AuthenticationException : public LocalDeviceError
{
public:
    explicit AuthenticationException(const QString &message = QStringLiteral("Password error."));
};

// No answer from the camera: refused, reset, unreachable, an address that is not one, or a
// time limit reached (no connection in time, or a stalled transfer).
class LAPIConnectionException : public LocalDeviceError
{
public:
    explicit LAPIConnectionException(const QString &message);
};

// A reply that is not text in its character set, a body that is not JSON, or a reply body
// over its size limit.
class LAPIFormatException : public LocalDeviceError
{
public:
    explicit LAPIFormatException(const QString &message);
};

// Valid JSON (or a challenge) without a member the operation needs, or with one of the wrong
// type.
class LAPIDataException : public LocalDeviceError
{
public:
    explicit LAPIDataException(const QString &message);
};

// A secret could not be encrypted with the camera's key (too long for the key, or a key that is
// not one). Nothing was sent.
class LAPIEncryptionException : public LocalDeviceError
{
public:
    explicit LAPIEncryptionException(const QString &message);
};
