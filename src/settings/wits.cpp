/*
 * Holds the item table of record 1 and turns item codes into text and back. A code is the record
 * type times 100 plus the item number, so the table covers 101 to 149, and the code check splits a
 * number by the same arithmetic. The table is built once, on first use, and then handed out by
 * reference.
 */
#include "wits.h"

#include "translation.h"

namespace Wits {

const std::vector<ItemInfo> &RecordOneItems()
{
    // Item n of record 1 has message 26000 + n - 1.
    static const char *const names[] = {
        "Well Identifier", "Sidetrack/Hole Section No.", "Record Identifier", "Sequence Identifier", "Date",
        "Time", "Activity Code", "Depth Bit (meas)", "Depth Bit (vert)", "Depth Hole (meas)",
        "Depth Hole (vert)", "Block Position", "Rate of Penetration (avg)", "Hookload (avg)", "Hookload (max)",
        "Weight-on-Bit (surf,avg)", "Weight-on-Bit (surf,max)", "Rotary Torque (surf,avg)",
        "Rotary Torque (surf,max)", "Rotary Speed (surf,avg)", "Standpipe Pressure (avg)",
        "Casing (Choke) Pressure", "Pump Stroke Rate #1", "Pump Stroke Rate #2", "Pump Stroke Rate #3",
        "Tank Volume (active)", "Tank Volume Change (active)", "Mud Flow Out %", "Mud Flow Out (avg)",
        "Mud Flow In (avg)", "Mud Density Out (avg)", "Mud Density In (avg)", "Mud Temperature Out (avg)",
        "Mud Temperature In (avg)", "Mud Conductivity Out (avg)", "Mud Conductivity In (avg)",
        "Pump Stroke Count (cum)", "Lag Strokes", "Depth Returns (meas)", "Gas (avg)", "Spare 1", "Spare 2",
        "Spare 3", "Spare 4", "Spare 5", "Spare 6", "Spare 7", "Spare 8", "Spare 9"};
    static const std::vector<ItemInfo> items = [] {
        std::vector<ItemInfo> v;
        int n = 1;
        for (const char *name : names) {
            // The place in the list is the item number: the eighth name gets code 108 and message
            // 26007. A name inserted or dropped would shift the codes and messages after it.
            v.push_back({100 + n, name, 26000 + n - 1});
            ++n;
        }
        return v;
    }();
    return items;
}

QString ItemName(int code)
{
    for (const ItemInfo &i : RecordOneItems())
        if (i.code == code)
            return getmsg(QString::fromLatin1(i.name), i.message);
    return {};
}

QString CodeText(int code) { return QStringLiteral("%1").arg(code, 4, 10, QLatin1Char('0')); }

std::optional<int> ParseCode(const QString &text)
{
    if (text.size() != 4)
        return std::nullopt;
    int code = 0;
    for (QChar c : text) {
        // QChar::isDigit would also let digits of other scripts through, and subtracting '0' from
        // those gives no digit value.
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        code = code * 10 + (c.unicode() - '0');
    }
    // 0008 has no record type and 0100 no item number, so both are refused.
    if (code / 100 == 0 || code % 100 == 0)
        return std::nullopt;
    return code;
}

bool KnownCode(int code) { return code / 100 != 1 || code % 100 <= int(RecordOneItems().size()); }

} // namespace Wits
