/*
 * Translates between device strings and Register values, and turns the words read for a register
 * into a number. ParseRegister and RegisterText share the name tables, so what one writes the
 * other reads back. The kind decides first: coils and discrete inputs have neither type nor word
 * order, and for the others words() tells how many words the type takes and whether an order
 * applies.
 */
#include "modbusregister.h"

#include "settings/translation.h"

#include <QStringList>

#include <algorithm>
#include <bit>
#include <iterator>

namespace Modbus {

namespace {

struct KindName {
    Kind kind;
    const char *code;
};
// RegisterText uses the enum value as index into this table, so the entries must stay in the order
// of Kind: InputRegister is 1 and gives "IR".
constexpr KindName kKindNames[] = {{Kind::HoldingRegister, "HR"}, {Kind::InputRegister, "IR"},
                                   {Kind::Coil, "CO"}, {Kind::DiscreteInput, "DI"}};
struct TypeName {
    Type type;
    const char *code;
};
// Indexed by the enum value as well, so a new type needs its entry at the same position as in
// Type.
constexpr TypeName kTypeNames[] = {{Type::Int16, "int16"},     {Type::UInt16, "uint16"}, {Type::Int32, "int32"},
                                   {Type::Float32, "float32"}, {Type::UInt32, "uint32"}, {Type::Int64, "int64"},
                                   {Type::Float64, "float64"}};
// The older names first: a device string written before keeps its text.
struct OrderName {
    WordOrder order;
    const char *code;
};
// The first four entries stand in enum order for writing. The last two are further spellings taken
// on reading only: "CDAB" is read as BA and written back as "BA".
constexpr OrderName kOrderNames[] = {{WordOrder::AB, "AB"},     {WordOrder::BA, "BA"},     {WordOrder::BADC, "BADC"},
                                     {WordOrder::DCBA, "DCBA"}, {WordOrder::AB, "ABCD"}, {WordOrder::BA, "CDAB"}};

} // namespace

int Register::words() const
{
    if (IsBitKind(kind))
        return 1;
    switch (type) {
    case Type::Int16:
    case Type::UInt16: return 1;
    case Type::Int32:
    case Type::Float32:
    case Type::UInt32: return 2;
    case Type::Int64:
    case Type::Float64: break;
    }
    return 4;
}

// The array must hold at least r.words() entries; nothing here can check that.
double DecodeWords(const Register &r, const quint16 *w)
{
    if (IsBitKind(r.kind))
        return w[0] ? 1 : 0;
    const int n = r.words();
    // A single word is used as it stands, whatever the order says: 0xFFFF is -1 as Int16 and 65535
    // as UInt16.
    if (n == 1)
        return r.type == Type::Int16 ? double(qint16(w[0])) : double(w[0]);
    // The value's bytes, the most significant first.
    quint64 bits = 0;
    for (int k = 0; k < n; ++k) {
        // The float 10.0 is 0x41200000. In BA order it arrives as 0x0000, 0x4120, and taking the
        // last word first puts it together again. In DCBA order it arrives as 0x0000, 0x2041, and
        // the swap below also turns 0x2041 into 0x4120.
        const bool lowWordFirst = r.order == WordOrder::BA || r.order == WordOrder::DCBA;
        quint16 word = w[lowWordFirst ? n - 1 - k : k];
        if (r.order == WordOrder::BADC || r.order == WordOrder::DCBA)
            word = quint16(word << 8 | word >> 8);
        bits = bits << 16 | word;
    }
    switch (r.type) {
    // The step through 32 bits brings out the sign: 0xFFFFFFFE becomes -2, where the 64-bit value
    // would be 4294967294.
    case Type::Int32: return double(qint32(quint32(bits)));
    case Type::UInt32: return double(quint32(bits));
    case Type::Float32: return double(std::bit_cast<float>(quint32(bits)));
    case Type::Int64: return double(qint64(bits));
    case Type::Float64: return std::bit_cast<double>(bits);
    default: break;
    }
    return double(bits);
}

bool MayBeRounded(const Register &r)
{
    // Single precision holds whole numbers exactly up to 16,777,216, so 16-bit values always fit,
    // and Float32 is single precision already.
    return !IsBitKind(r.kind) && (r.type == Type::Int32 || r.type == Type::UInt32 || r.type == Type::Int64 ||
                                  r.type == Type::Float64);
}

bool IsBitKind(Kind k) { return k == Kind::Coil || k == Kind::DiscreteInput; }

// Reads the parts from left to right, each optional one only where it may stand. The error text is
// set on failure only.
std::optional<Register> ParseRegister(const QString &text, QString *error)
{
    const auto fail = [error](const QString &why) -> std::optional<Register> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const QStringList parts = text.simplified().split(u' ', Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return fail(getmsg(QStringLiteral("no register is given"), 26240));
    Register r;
    const auto kind = std::find_if(std::begin(kKindNames), std::end(kKindNames), [&](const KindName &k) {
        return parts[0].compare(QLatin1String(k.code), Qt::CaseInsensitive) == 0;
    });
    if (kind == std::end(kKindNames))
        return fail(getmsg(QStringLiteral("\"%1\" is not a register kind (HR, IR, CO or DI)"), 26241).arg(parts[0]));
    r.kind = kind->kind;
    bool ok = false;
    // A missing address leaves ok false and so gets the same message as a wrong one.
    const int address = parts.size() > 1 ? parts[1].toInt(&ok) : -1;
    if (!ok || address < 0 || address > 65535)
        return fail(getmsg(QStringLiteral("the address must be a whole number from 0 to 65535"), 26242));
    r.address = address;
    // From here on, next is the first part not yet used; whatever remains at the end is refused.
    qsizetype next = 2;
    // A type after a bit kind is not consumed, so "CO 12 int16" fails as left over.
    if (!IsBitKind(r.kind) && parts.size() > next) {
        const auto type = std::find_if(std::begin(kTypeNames), std::end(kTypeNames), [&](const TypeName &t) {
            return parts[next].compare(QLatin1String(t.code), Qt::CaseInsensitive) == 0;
        });
        if (type == std::end(kTypeNames))
            return fail(getmsg(QStringLiteral("\"%1\" is not a data type (int16, uint16, int32, uint32, int64, float32 or float64)"), 28118)
                            .arg(parts[next]));
        r.type = type->type;
        ++next;
        // The order may be left out and is then AB. For a one-word type it is not looked for, so
        // "HR 5 int16 BA" is refused.
        if (r.words() > 1 && parts.size() > next && parts[next].compare(QLatin1String("unit"), Qt::CaseInsensitive) != 0) {
            const auto order = std::find_if(std::begin(kOrderNames), std::end(kOrderNames), [&](const OrderName &o) {
                return parts[next].compare(QLatin1String(o.code), Qt::CaseInsensitive) == 0;
            });
            if (order == std::end(kOrderNames))
                return fail(getmsg(QStringLiteral("\"%1\" is not a word order (AB, BA, BADC or DCBA)"), 28116).arg(parts[next]));
            r.order = order->order;
            ++next;
        }
    }
    if (parts.size() > next + 1 && parts[next].compare(QLatin1String("unit"), Qt::CaseInsensitive) == 0) {
        bool unitOk = false;
        const int unit = parts[next + 1].toInt(&unitOk);
        if (!unitOk || unit < 0 || unit > 247)
            return fail(getmsg(QStringLiteral("the unit id must be a whole number from 0 to 247"), 28117));
        r.unit = unit;
        next += 2;
    }
    if (parts.size() > next)
        return fail(getmsg(QStringLiteral("\"%1\" is left over after the register"), 26245).arg(parts.mid(next).join(u' ')));
    // The last word counts too: a float32 fits at 65534, but at 65535 it would need address 65536.
    if (r.address + r.words() - 1 > 65535)
        return fail(getmsg(QStringLiteral("the address must be a whole number from 0 to 65535"), 26242));
    return r;
}

// Writes the parts in the order ParseRegister expects. The type is always spelled out for
// registers, so "HR 7" comes back as "HR 7 uint16".
QString RegisterText(const Register &r)
{
    QString t = QLatin1String(kKindNames[int(r.kind)].code) + u' ' + QString::number(r.address);
    if (!IsBitKind(r.kind)) {
        t += u' ' + QLatin1String(kTypeNames[int(r.type)].code);
        if (r.words() > 1)
            t += u' ' + QLatin1String(kOrderNames[int(r.order)].code);
    }
    if (r.unit >= 0)
        t += QStringLiteral(" unit ") + QString::number(r.unit);
    return t;
}

} // namespace Modbus
