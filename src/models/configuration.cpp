/*
 * Holds a registration record as encrypted text, as decrypted JSON text and as three optional
 * credentials, and moves between these forms. Loading an encrypted file decrypts it, checks its
 * shape and fills the credentials; loading a plain one checks and encrypts it. After the
 * credentials have been changed, `update` must run to write them into the JSON and encrypt it
 * again, since both texts stay stale until then. A rejected record shows up as an empty text, not
 * as an exception.
 */
#include "models/configuration.h"

#include "models/aes_encryption.h"
#include "models/json_text.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcConfiguration, "configuration")

using nlohmann::ordered_json;

ConfigurationException::ConfigurationException(const QString &message)
    : std::runtime_error(QStringLiteral("ConfigurationException: %1").arg(message).toStdString())
{
}

// Returns the full text including the "ConfigurationException: " prefix, because it is read back
// from `what()`.
QString ConfigurationException::message() const
{
    return QString::fromStdString(what());
}

namespace {

// The credential members of "device", in the order they are read and written.
constexpr const char *adminPassMember = "admin_pass";
constexpr const char *userMember = "user";
constexpr const char *passMember = "pass";

std::optional<QString> stringMember(const ordered_json &object, const char *name)
{
    const auto member = object.find(name);
    if (member == object.end() || !member->is_string())
        return std::nullopt;
    return QString::fromStdString(member->get<std::string>());
}

// An unset credential becomes JSON null, and `stringMember` reads null back as unset, so the
// difference between unset and "" survives a round trip.
ordered_json jsonValue(const std::optional<QString> &field)
{
    return field ? ordered_json(field->toStdString()) : ordered_json(nullptr);
}

// Refuses an unset credential only; one that is set to "" is returned as it is.
QString required(const std::optional<QString> &field, const char *name)
{
    if (!field)
        throw ConfigurationException(QStringLiteral("the registration file sets no %1").arg(QLatin1String(name)));
    return *field;
}

} // namespace

void Configuration::loadEncrypted(const QByteArray &bytes)
{
    const QString text = json_text::lenientUtf8(bytes);
    qCDebug(lcConfiguration).noquote() << "string(loadEncrypted): " + text;
    // A fresh read: nothing of an earlier file may stay behind.
    adminPassword.reset();
    user.reset();
    userPassword.reset();
    // Set before the check, so a file that fails it still leaves its text here, while `decrypted`
    // is emptied and the credentials stay unset.
    encrypted = text;
    decrypted = AESEncryption::decryptCloudRecIni(text);
    qCInfo(lcConfiguration).noquote() << QStringLiteral("_decrypted: %1").arg(decrypted.size());
    if (!parseCheck(decrypted)) {
        decrypted = QString();
        return;
    }
    parse();
}

void Configuration::loadDecrypted(const QByteArray &bytes)
{
    const QString text = json_text::lenientUtf8(bytes);
    qCDebug(lcConfiguration).noquote() << QStringLiteral("string(loadDecrypted): %1").arg(text.size());
    decrypted = text;
    // The plain text is kept even when it fails the check; an empty `encrypted` is then what marks
    // it as unusable.
    encrypted = parseCheck(text) ? AESEncryption::encryptCloudRecIni(text) : QString();
}

// Decides whether a text is a registration record: a JSON object whose "device" object has all
// four members. For example, {"device": {"admin_pass": null, "serial_num": 5, "user": "a", "pass":
// "b"}} passes, but "user": 7 does not.
bool Configuration::parseCheck(const QString &text)
{
    ordered_json value;
    try {
        value = json_text::parse(text);
    } catch (const json_text::JsonTextException &error) {
        qCInfo(lcConfiguration).noquote() << "error(_parse_check): " + error.message();
        return false;
    }
    if (!value.is_object())
        return false;
    const auto device = value.find("device");
    if (device == value.end() || !device->is_object())
        return false;
    // "serial_num" has to be present but may be of any kind, which is why the second loop leaves
    // it out.
    for (const char *name : {adminPassMember, "serial_num", userMember, passMember})
        if (!device->contains(name))
            return false;
    // The credentials are read as texts; any other kind of value is not a registration record.
    for (const char *name : {adminPassMember, userMember, passMember}) {
        const ordered_json &member = device->at(name);
        if (!member.is_null() && !member.is_string()) {
            qCInfo(lcConfiguration).noquote()
                << QStringLiteral("error(_parse_check): \"%1\" is neither a string nor null").arg(QLatin1String(name));
            return false;
        }
    }
    return true;
}

void Configuration::parse()
{
    ordered_json value;
    try {
        value = json_text::parse(decrypted);
    } catch (const json_text::JsonTextException &) {
        return;
    }
    if (!value.is_object())
        return;
    const auto device = value.find("device");
    if (device == value.end() || !device->is_object())
        return;
    // A null member leaves its field untouched. The field ends up unset because `loadEncrypted`
    // resets all three before calling this.
    if (auto read = stringMember(*device, adminPassMember))
        adminPassword = read;
    if (auto read = stringMember(*device, userMember))
        user = read;
    if (auto read = stringMember(*device, passMember))
        userPassword = read;
    qCInfo(lcConfiguration).noquote() << "adminPassword: ";
    qCInfo(lcConfiguration).noquote() << "_user: " + user.value_or(QStringLiteral("null"));
    qCInfo(lcConfiguration).noquote() << "_userPassword: ";
}

// Writes the credentials into the parsed `decrypted` text rather than building a new document, so
// the serial number and other members are carried over. Without a "device" object the credentials
// are not written, and the JSON is just rewritten compactly.
void Configuration::update()
{
    ordered_json value;
    try {
        value = json_text::parse(decrypted);
    } catch (const json_text::JsonTextException &error) {
        qCInfo(lcConfiguration).noquote() << "Error(update): " + error.message();
        // A discarded value is not an object, so after a parse error `content` stays empty and it
        // is the empty text that gets encrypted.
        value = ordered_json(ordered_json::value_t::discarded);
    }
    QString content;
    if (value.is_object()) {
        const auto device = value.find("device");
        if (device != value.end() && device->is_object()) {
            (*device)[adminPassMember] = jsonValue(adminPassword);
            (*device)[userMember] = jsonValue(user);
            (*device)[passMember] = jsonValue(userPassword);
        }
        content = json_text::compact(value);
    }
    // Encrypt first so that a failure leaves both texts as they were.
    QString sealed = AESEncryption::encryptCloudRecIni(content);
    decrypted = content;
    encrypted = std::move(sealed);
}

QString Configuration::requiredAdminPassword() const
{
    return required(adminPassword, "admin password");
}

QString Configuration::requiredUser() const
{
    return required(user, "user");
}

QString Configuration::requiredUserPassword() const
{
    return required(userPassword, "user password");
}

// Works on a temporary Configuration, so no loaded one is affected. An empty result means that the
// input, or what it decrypted to, failed `parseCheck`.
QString Configuration::converted(const QByteArray &bytes, bool encrypting)
{
    Configuration configuration;
    if (encrypting) {
        configuration.loadDecrypted(bytes);
        return configuration.encrypted;
    }
    configuration.loadEncrypted(bytes);
    return configuration.decrypted;
}
