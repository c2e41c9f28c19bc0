// orvane-regfile: registration files for support staff, on the program's own code and settings.
//
//   orvane-regfile decrypt IN OUT    encrypted registration file IN -> its plain content in OUT
//   orvane-regfile encrypt IN OUT    plain registration content IN -> encrypted file in OUT
//
// The key table comes from the keyStore setting of the settings file in use (ORVANE_SETTINGS, or
// orvane-assistant.ini beside the program). Exit status 0 on success; on failure one line on
// standard error and 1, with OUT untouched; 2 on wrong use.
#include "models/aes_encryption.h"
#include "models/configuration.h"
#include "models/settings.h"

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QSaveFile>

#include <QCoro/QCoroTask>

#include <cstdio>

namespace {

int fail(const QString &message)
{
    std::fprintf(stderr, "orvane-regfile: %s\n", qPrintable(message));
    return 1;
}

int convert(bool encrypting, const QString &inPath, const QString &outPath)
{
    QCoro::waitFor(AESEncryption::init());
    if (AESEncryption::keyNames().isEmpty())
        return fail(QStringLiteral("no key table: the keyStore setting of %1 cannot be read").arg(Settings::path()));

    QFile in(inPath);
    if (!in.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read %1: %2").arg(inPath, in.errorString()));
    const QByteArray bytes = in.readAll();
    if (in.error() != QFileDevice::NoError)
        return fail(QStringLiteral("cannot read %1: %2").arg(inPath, in.errorString()));
    in.close();

    QString output;
    try {
        output = Configuration::converted(bytes, encrypting);
    } catch (const AESEncryptionException &error) {
        return fail(QStringLiteral("cannot encrypt: %1").arg(error.message()));
    }
    if (output.isEmpty())
        return fail(QStringLiteral("%1 is not a registration file").arg(inPath));

    // Written whole or not at all: an existing OUT is replaced only by a complete file.
    QSaveFile out(outPath);
    const QByteArray text = output.toUtf8();
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.commit())
        return fail(QStringLiteral("cannot write %1: %2").arg(outPath, out.errorString()));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    // The library's records are for the program's log; this tool answers with its exit status.
    QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
    const QStringList arguments = application.arguments().mid(1);
    if (arguments.size() != 3
        || (arguments[0] != QLatin1String("decrypt") && arguments[0] != QLatin1String("encrypt"))) {
        std::fprintf(stderr, "usage: orvane-regfile decrypt|encrypt IN OUT\n");
        return 2;
    }
    return convert(arguments[0] == QLatin1String("encrypt"), arguments[1], arguments[2]);
}
