#pragma once

#include <QByteArray>
#include <QString>

// The camera's key handling: a secret (a password, a Wi-Fi key) travels encrypted with the
// public key the camera hands out.
namespace CameraRsa {

// Hexadecimal digits only, and at least one.
bool isHex(const QString &text);

// RSAES-PKCS1-v1_5 with the public key (n, e) given as hexadecimal texts. A key that is not one,
// or a secret too long for it, raises `LAPIEncryptionException`.
QByteArray encrypt(const QString &modulusHex, const QString &exponentHex, const QByteArray &plain);

} // namespace CameraRsa
