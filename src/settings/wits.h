#pragma once
// The wellsite transfer format's item codes and the settings of the source that reads it: the
// item table of record 1 (General Time-Based), the check of a typed code, and which item feeds
// each device parameter. Logic only, so a reader, an output link and the windows share it.

#include "platform/vbarray.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace ProtocolName {
inline const QString WitsLevel0 = QStringLiteral("WITS Level 0");
} // namespace ProtocolName

// Section "Protocol": how the records arrive.
// 0 the serial port of the port settings, 1 TCP client of gWitsHost:gWitsPort, 2 TCP server on
// gWitsHost:gWitsPort.
inline std::int16_t gWitsTransport = 0;
inline QString gWitsHost;
inline std::int32_t gWitsPort = 0;
// The value a sender puts for "no value"; compared as a number.
inline QString gWitsNullValue;
// How long a parameter whose item stays out of the records keeps its last value.
inline std::int32_t gWitsHoldSeconds = 0;
// The record type whose records make a reading (a row); items of other records only update
// their parameters.
inline std::int16_t gWitsReadingRecord = 1;
// The body line of the record sent back to the sender, and its period (0: none sent).
inline QString gWitsHeartbeatText;
inline std::int32_t gWitsHeartbeatSeconds = 0;
// The item code ("0108") that feeds device parameter i, empty for none; 1..64.
inline vb::VbArray<QString> gWitsItem(0, 64);

namespace Wits {

enum Transport : std::int16_t { Serial = 0, TcpClient = 1, TcpServer = 2 };

struct ItemInfo {
    int code;         // record type × 100 + item number
    const char *name; // English; shown through getmsg with its message number
    int message;
};

// Record 1's items 01..49, in order.
const std::vector<ItemInfo> &RecordOneItems();
// The item's name in the user's language, or empty when the code is not in record 1's table.
QString ItemName(int code);
// "0108" from 108.
QString CodeText(int code);
// A typed code: exactly four digits, record type 01..99 and item number 01..99; nothing otherwise.
std::optional<int> ParseCode(const QString &text);
// Record 1's item numbers stop at 49: a code of record 1 above it names no item.
bool KnownCode(int code);

// Defaults of the settings above.
inline const QString kDefaultNullValue = QStringLiteral("-999.25");
inline constexpr int kDefaultHoldSeconds = 10;
inline constexpr int kDefaultPort = 5000;
inline const QString kDefaultHost = QStringLiteral("127.0.0.1");

} // namespace Wits
