#pragma once

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <optional>

// What the network dialog reads from a camera's network replies (the LAPI envelope
// {"Response": {"ResponseCode", "SubResponseCode", "StatusCode", "Data"}}) and what it writes
// back. Pure functions of the JSON: every value the camera sends is taken only when it has the
// expected kind and range; anything else reads as unknown, so the dialog keeps what it had.
namespace LapiNetworkReplies {

using nlohmann::ordered_json;

// The member at `path` below `value` (object names, or decimal indexes into lists); nullptr when
// any step is missing or of another kind.
const ordered_json *memberAt(const ordered_json &value, std::initializer_list<const char *> path);
// A text member; nothing for another kind.
std::optional<QString> textAt(const ordered_json &value, std::initializer_list<const char *> path);
// A number member as a 64-bit integer: an integer within range, or a finite number with a
// fraction within range (cut toward zero). Nothing for anything else (1e300, a text, an
// integer above the 64-bit range).
std::optional<qint64> integerAt(const ordered_json &value, std::initializer_list<const char *> path);

// The reply reports the request carried out: its three codes are the number 0.
bool codesOk(const ordered_json &reply);

// IPv4 settings as the setting steps show them.
struct AddressSettings
{
    bool dhcpEnabled = false;
    std::optional<QString> address;
    std::optional<QString> netmask;
    std::optional<QString> gateway;
};

// The wired interface reply: "Data"."IPv4"."IPGetType" (2: DHCP) and entry 0 of its
// "AddressList". Nothing when the camera did not carry out the read.
std::optional<AddressSettings> wiredSettings(const ordered_json &reply);
// The Wi-Fi IPv4 reply: "Data"."IPGetType", "Address", "Netmask", "Gateway".
std::optional<AddressSettings> wifiAddressSettings(const ordered_json &reply);

// The Wi-Fi configuration reply's "Data"."NormalCfg".
struct WifiNetwork
{
    std::optional<QString> ssid;
    std::optional<qint64> encryptType;
    std::optional<qint64> authMode;
};
std::optional<WifiNetwork> wifiNetwork(const ordered_json &reply);

// The link status reply's "Data" (its codes are not looked at).
struct LinkStatus
{
    std::optional<bool> connected;
    std::optional<QString> ssid;
    std::optional<QString> address;
    std::optional<QString> netmask;
    std::optional<QString> gateway;
    std::optional<qint64> signalPercent;
};
LinkStatus linkStatus(const ordered_json &reply);

// The scan reply: carried out or not (then the camera needs the mode switch), and its
// "Data"."ScanInfos" list when it has one.
struct ScanList
{
    bool carriedOut = false;
    std::optional<ordered_json> entries;
};
ScanList scanList(const ordered_json &reply);
// One entry of the scan list: its "SSID", "EncryptType" and "AuthMode".
WifiNetwork scanEntry(const ordered_json &entry);
// The entry at `index` of a scan list; nothing for an index outside it (or no list).
std::optional<WifiNetwork> scanEntryAt(const ordered_json &entries, int index);
// The SSIDs of the entries, in order (an empty text where an entry has none).
QStringList scanSsids(const ordered_json &entries);

// --- What is written back: the reply's "Data" changed; nothing when there is nothing to write
// into (codes not 0, or no object where the change goes). ---

// The wired interface with the DHCP choice and the three texts in entry 0 of its address list.
std::optional<ordered_json> wiredWrite(const ordered_json &reply, bool dhcpEnabled, const QString &address,
                                       const QString &netmask, const QString &gateway);
// The Wi-Fi configuration switched on, in mode 0 (the camera scans only then).
std::optional<ordered_json> modeSwitchWrite(const ordered_json &reply);
// The Wi-Fi configuration's "Data" that the SSID and key are written into: it must hold a
// "NormalCfg" object.
std::optional<ordered_json> wifiConfigurationData(const ordered_json &reply);
// The Wi-Fi IPv4 settings with the DHCP choice and the three texts.
std::optional<ordered_json> wifiAddressWrite(const ordered_json &reply, bool dhcpEnabled, const QString &address,
                                             const QString &netmask, const QString &gateway);

} // namespace LapiNetworkReplies
