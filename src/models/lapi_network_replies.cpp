/*
 * Reads camera replies by walking a path of names through the JSON, and builds the objects that
 * are sent back. The readers go through memberAt and the typed lookups on top of it, so a missing
 * or mistyped value becomes an empty optional instead of an exception. wiredSettings,
 * wifiAddressSettings and wifiNetwork test the reply's codes before they read anything. The write
 * functions start from a copy of the reply's "Data", so members they do not touch go back as the
 * camera sent them.
 */
#include "models/lapi_network_replies.h"

#include <QByteArray>

#include <cmath>
#include <cstdint>
#include <limits>

namespace LapiNetworkReplies {

// The kind of the value reached so far decides how the next step is read: "0" is a member name in
// an object and an index in a list. With an empty path the result is `value` itself. The pointer
// leads into `value`, so it is good only while that JSON lives unchanged.
const ordered_json *memberAt(const ordered_json &value, std::initializer_list<const char *> path)
{
    const ordered_json *at = &value;
    for (const char *name : path) {
        if (at->is_object()) {
            const auto it = at->find(name);
            if (it == at->end())
                return nullptr;
            at = &*it;
        } else if (at->is_array()) {
            bool number = false;
            const int index = QByteArray(name).toInt(&number);
            // operator[] on a list does no range check of its own, so an index at or past the end
            // has to stop here.
            if (!number || index < 0 || std::size_t(index) >= at->size())
                return nullptr;
            at = &(*at)[std::size_t(index)];
        } else {
            return nullptr;
        }
    }
    return at;
}

// A member holding "" gives an empty QString, not nothing, so callers can tell a blank text from a
// missing one.
std::optional<QString> textAt(const ordered_json &value, std::initializer_list<const char *> path)
{
    const ordered_json *at = memberAt(value, path);
    if (!at || !at->is_string())
        return std::nullopt;
    return QString::fromStdString(at->get_ref<const std::string &>());
}

std::optional<qint64> integerAt(const ordered_json &value, std::initializer_list<const char *> path)
{
    const ordered_json *at = memberAt(value, path);
    if (!at || !at->is_number())
        return std::nullopt;
    // Unsigned numbers are tested first because is_number_integer() is true for them too, and
    // get<std::int64_t>() would wrap: 9223372036854775808 would come out negative.
    if (at->is_number_unsigned()) {
        const auto number = at->get<std::uint64_t>();
        if (number > std::uint64_t(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(number);
    }
    if (at->is_number_integer())
        return at->get<std::int64_t>();
    // A float is turned into an integer only where that is defined: finite, and within the
    // 64-bit range once cut toward zero (2^63 itself is out).
    const double number = at->get<double>();
    constexpr double limit = 9223372036854775808.0; // 2^63
    // 2^63 is exact as a double but 2^63 - 1 is not, so the upper bound is tested with >=. -2^63
    // is a valid qint64 and passes.
    if (!std::isfinite(number) || number >= limit || number < -limit)
        return std::nullopt;
    // 2.9 gives 2 and -2.9 gives -2.
    const double whole = std::trunc(number);
    return qint64(whole);
}

bool codesOk(const ordered_json &reply)
{
    for (const char *code : {"ResponseCode", "SubResponseCode", "StatusCode"}) {
        // A code that is missing or sent as the text "0" counts as a failure, the same as a code
        // other than 0.
        const std::optional<qint64> value = integerAt(reply, {"Response", code});
        if (!value || *value != 0)
            return false;
    }
    return true;
}

std::optional<AddressSettings> wiredSettings(const ordered_json &reply)
{
    if (!codesOk(reply))
        return std::nullopt;
    AddressSettings settings;
    // An empty optional does not equal 2, so a missing or mistyped IPGetType reads as DHCP off.
    settings.dhcpEnabled = integerAt(reply, {"Response", "Data", "IPv4", "IPGetType"}) == 2;
    settings.address = textAt(reply, {"Response", "Data", "IPv4", "AddressList", "0", "Address"});
    settings.netmask = textAt(reply, {"Response", "Data", "IPv4", "AddressList", "0", "Netmask"});
    settings.gateway = textAt(reply, {"Response", "Data", "IPv4", "AddressList", "0", "Gateway"});
    return settings;
}

std::optional<AddressSettings> wifiAddressSettings(const ordered_json &reply)
{
    if (!codesOk(reply))
        return std::nullopt;
    AddressSettings settings;
    settings.dhcpEnabled = integerAt(reply, {"Response", "Data", "IPGetType"}) == 2;
    settings.address = textAt(reply, {"Response", "Data", "Address"});
    settings.netmask = textAt(reply, {"Response", "Data", "Netmask"});
    settings.gateway = textAt(reply, {"Response", "Data", "Gateway"});
    return settings;
}

std::optional<WifiNetwork> wifiNetwork(const ordered_json &reply)
{
    if (!codesOk(reply))
        return std::nullopt;
    WifiNetwork network;
    network.ssid = textAt(reply, {"Response", "Data", "NormalCfg", "SSID"});
    network.encryptType = integerAt(reply, {"Response", "Data", "NormalCfg", "EncryptType"});
    network.authMode = integerAt(reply, {"Response", "Data", "NormalCfg", "AuthMode"});
    return network;
}

LinkStatus linkStatus(const ordered_json &reply)
{
    LinkStatus status;
    // `connected` stays empty when there is no number here, which keeps "not known" apart from
    // "not connected".
    if (const std::optional<qint64> connected = integerAt(reply, {"Response", "Data", "Connected"}))
        status.connected = *connected != 0;
    status.ssid = textAt(reply, {"Response", "Data", "SSID"});
    status.address = textAt(reply, {"Response", "Data", "Address"});
    status.netmask = textAt(reply, {"Response", "Data", "Netmask"});
    status.gateway = textAt(reply, {"Response", "Data", "Gateway"});
    status.signalPercent = integerAt(reply, {"Response", "Data", "SignalOnPCT"});
    return status;
}

ScanList scanList(const ordered_json &reply)
{
    ScanList scan;
    scan.carriedOut = codesOk(reply);
    if (!scan.carriedOut)
        return scan;
    // A carried-out scan without a list leaves `entries` empty, while a scan that found nothing
    // gives a list of length 0.
    const ordered_json *list = memberAt(reply, {"Response", "Data", "ScanInfos"});
    if (list && list->is_array())
        scan.entries = *list;
    return scan;
}

// An entry that is not an object gives a network with its three members empty, as the lookups find
// nothing in it.
WifiNetwork scanEntry(const ordered_json &entry)
{
    WifiNetwork network;
    network.ssid = textAt(entry, {"SSID"});
    network.encryptType = integerAt(entry, {"EncryptType"});
    network.authMode = integerAt(entry, {"AuthMode"});
    return network;
}

std::optional<WifiNetwork> scanEntryAt(const ordered_json &entries, int index)
{
    if (!entries.is_array() || index < 0 || std::size_t(index) >= entries.size())
        return std::nullopt;
    return scanEntry(entries[std::size_t(index)]);
}

QStringList scanSsids(const ordered_json &entries)
{
    QStringList ssids;
    if (!entries.is_array())
        return ssids;
    // An entry without an SSID still gets its place, so position i here matches scanEntryAt for
    // index i; skipping one would shift those after it.
    for (const ordered_json &entry : entries)
        ssids << textAt(entry, {"SSID"}).value_or(QString());
    return ssids;
}

namespace {

// The reply's "Data" object when the camera carried out the read.
std::optional<ordered_json> dataOf(const ordered_json &reply)
{
    const ordered_json *data = memberAt(reply, {"Response", "Data"});
    if (!codesOk(reply) || !data || !data->is_object())
        return std::nullopt;
    // A copy, so the writers can change it while the caller's reply stays as read.
    return *data;
}

} // namespace

std::optional<ordered_json> wiredWrite(const ordered_json &reply, bool dhcpEnabled, const QString &address,
                                       const QString &netmask, const QString &gateway)
{
    std::optional<ordered_json> data = dataOf(reply);
    // Looked up before any change, because operator[] on a JSON that is not const adds a missing
    // member instead of failing, and an address entry the camera never sent would be made up.
    const ordered_json *entry = data ? memberAt(*data, {"IPv4", "AddressList", "0"}) : nullptr;
    if (!entry || !entry->is_object())
        return std::nullopt;
    (*data)["IPv4"]["IPGetType"] = dhcpEnabled ? 2 : 0;
    // Taken only after "IPGetType" is set: ordered_json keeps members in a vector, so adding one
    // to "IPv4" may move the others and leave an earlier reference dangling.
    ordered_json &first = (*data)["IPv4"]["AddressList"][0];
    // The texts go as typed, also while DHCP is on.
    first["Address"] = address.toStdString();
    first["Netmask"] = netmask.toStdString();
    first["Gateway"] = gateway.toStdString();
    return data;
}

std::optional<ordered_json> modeSwitchWrite(const ordered_json &reply)
{
    // "Enabled" and "Mode" are overwritten in place, or added at the end when the camera left them
    // out.
    std::optional<ordered_json> data = dataOf(reply);
    if (!data)
        return std::nullopt;
    (*data)["Enabled"] = 1;
    (*data)["Mode"] = 0;
    return data;
}

std::optional<ordered_json> wifiConfigurationData(const ordered_json &reply)
{
    // Only a check: the copy is returned without any change.
    std::optional<ordered_json> data = dataOf(reply);
    const ordered_json *normal = data ? memberAt(*data, {"NormalCfg"}) : nullptr;
    if (!normal || !normal->is_object())
        return std::nullopt;
    return data;
}

std::optional<ordered_json> wifiAddressWrite(const ordered_json &reply, bool dhcpEnabled, const QString &address,
                                             const QString &netmask, const QString &gateway)
{
    // Unlike in wiredWrite the members lie directly in "Data", so it is enough that "Data" is an
    // object; missing members are added.
    std::optional<ordered_json> data = dataOf(reply);
    if (!data)
        return std::nullopt;
    (*data)["IPGetType"] = dhcpEnabled ? 2 : 0;
    (*data)["Address"] = address.toStdString();
    (*data)["Netmask"] = netmask.toStdString();
    (*data)["Gateway"] = gateway.toStdString();
    return data;
}

} // namespace LapiNetworkReplies
