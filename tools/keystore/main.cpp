// orvane-keystore: the key store setting ([registration] keyStore) of the registration files.
//
//   orvane-keystore generate          print four new random keys named 1 to 4 as JSON
//   orvane-keystore make KEYS.json    print the key store text for the keys in KEYS.json
//   orvane-keystore names [STORE]     list the key names that a store holds (never the values);
//                                     STORE is a file holding the store text, by default the
//                                     keyStore setting of the settings file in use
//
// KEYS.json: {"keys": {"1": "<64 hex digits>", "2": ..., "3": ..., "4": ...}}
// Exit status 0 on success, 1 on failure (one line on standard error), 2 on wrong use.
#include "models/aes_encryption.h"
#include "models/settings.h"

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>

#include <cstdio>

namespace {

int fail(const QString &message)
{
    std::fprintf(stderr, "orvane-keystore: %s\n", qPrintable(message));
    return 1;
}

int usage()
{
    std::fprintf(stderr, "usage: orvane-keystore generate | make KEYS.json | names [STORE]\n");
    return 2;
}

void print(const QByteArray &text)
{
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
    std::fputc('\n', stdout);
}

int make(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    const AESEncryption::KeyTable keys = AESEncryption::keyTableFromJson(file.readAll());
    // The writer of registration files picks one of these four names at random.
    for (int name = 1; name <= 4; ++name)
        if (!keys.contains(QString::number(name)))
            return fail(QStringLiteral("%1 has no key named %2; the names 1 to 4 are all needed").arg(path).arg(name));
    print(AESEncryption::makeKeyStore(keys).toLatin1());
    return 0;
}

int names(const QStringList &arguments)
{
    QString store;
    if (arguments.isEmpty()) {
        store = Settings::keyStore();
        if (store.isEmpty())
            return fail(QStringLiteral("%1 sets no registration/keyStore").arg(Settings::path()));
    } else {
        QFile file(arguments.first());
        if (!file.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("cannot read %1: %2").arg(arguments.first(), file.errorString()));
        store = QString::fromUtf8(file.readAll()).trimmed();
    }
    for (const QString &name : AESEncryption::readKeyStore(store).keys())
        print(name.toUtf8());
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    // The library's records are for the program's log, not for this tool's output.
    QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
    QStringList arguments = application.arguments().mid(1);
    if (arguments.isEmpty())
        return usage();
    const QString command = arguments.takeFirst();
    try {
        if (command == QLatin1String("generate") && arguments.isEmpty()) {
            print(AESEncryption::keyTableToJson(AESEncryption::generateKeyTable()));
            return 0;
        }
        if (command == QLatin1String("make") && arguments.size() == 1)
            return make(arguments.first());
        if (command == QLatin1String("names") && arguments.size() <= 1)
            return names(arguments);
    } catch (const AESEncryptionException &error) {
        return fail(error.message());
    }
    return usage();
}
