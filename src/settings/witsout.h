#pragma once
// The settings of the outward link that sends each reading as a record of the wellsite transfer
// format: on or off, the serial port it writes to, the TCP address and port it listens on, and
// which displayed parameter goes out under which item code. Logic only.

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// Section "Protocol", beside the input's settings.
inline bool gWitsOutOn = false;
inline bool gWitsOutSerialOn = false;
// A port of its own: the input may be on the serial line too.
inline std::int16_t gWitsOutPortNumber = 2;
inline QString gWitsOutSerialSettings;
inline bool gWitsOutTcpOn = false;
inline QString gWitsOutListenHost;
inline std::int32_t gWitsOutListenPort = 0;
// The clients taken at once, in all and from one address: one more is closed at once.
inline std::int32_t gWitsOutMaxClients = 32;
inline std::int32_t gWitsOutMaxClientsPerAddress = 16;
// "index=code" for each displayed parameter sent, separated by ";": "1=0108;3=0121".
inline QString gWitsOutItems;

namespace WitsOut {

inline const QString kDefaultListenHost = QStringLiteral("127.0.0.1");
inline constexpr int kDefaultListenPort = 5001;
inline constexpr int kDefaultMaxClients = 32;
inline constexpr int kDefaultMaxClientsPerAddress = 16;
inline const QString kDefaultSerialSettings = QStringLiteral("9600,N,8,1");

struct Mapping {
    int parameter = 0; // display entry 1..gDisplayParameterCount
    int code = 0;      // record type × 100 + item number
    bool operator==(const Mapping &) const = default;
};

// The mapping of the setting text, in code order (a parameter's order breaks ties); nothing for a
// text that is not wholly "index=code" pairs of whole indexes 1..64 and valid codes.
std::optional<std::vector<Mapping>> ParseItems(const QString &text);
QString ItemsText(const std::vector<Mapping> &items);

} // namespace WitsOut
