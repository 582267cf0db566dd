#include "modbusregister.h"

#include "settings/translation.h"

#include <QStringList>

#include <algorithm>
#include <iterator>

namespace Modbus {

namespace {

struct KindName {
    Kind kind;
    const char *code;
};
constexpr KindName kKindNames[] = {{Kind::HoldingRegister, "HR"}, {Kind::InputRegister, "IR"},
                                   {Kind::Coil, "CO"}, {Kind::DiscreteInput, "DI"}};
struct TypeName {
    Type type;
    const char *code;
};
constexpr TypeName kTypeNames[] = {{Type::Int16, "int16"}, {Type::UInt16, "uint16"}, {Type::Int32, "int32"},
                                   {Type::Float32, "float32"}};

} // namespace

int Register::words() const
{
    if (IsBitKind(kind))
        return 1;
    return type == Type::Int32 || type == Type::Float32 ? 2 : 1;
}

bool IsBitKind(Kind k) { return k == Kind::Coil || k == Kind::DiscreteInput; }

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
    const int address = parts.size() > 1 ? parts[1].toInt(&ok) : -1;
    if (!ok || address < 0 || address > 65535)
        return fail(getmsg(QStringLiteral("the address must be a whole number from 0 to 65535"), 26242));
    r.address = address;
    qsizetype next = 2;
    if (!IsBitKind(r.kind) && parts.size() > next) {
        const auto type = std::find_if(std::begin(kTypeNames), std::end(kTypeNames), [&](const TypeName &t) {
            return parts[next].compare(QLatin1String(t.code), Qt::CaseInsensitive) == 0;
        });
        if (type == std::end(kTypeNames))
            return fail(getmsg(QStringLiteral("\"%1\" is not a data type (int16, uint16, int32 or float32)"), 26243)
                            .arg(parts[next]));
        r.type = type->type;
        ++next;
        if (r.words() == 2 && parts.size() > next) {
            if (parts[next].compare(QLatin1String("AB"), Qt::CaseInsensitive) == 0)
                r.order = WordOrder::AB;
            else if (parts[next].compare(QLatin1String("BA"), Qt::CaseInsensitive) == 0)
                r.order = WordOrder::BA;
            else
                return fail(getmsg(QStringLiteral("\"%1\" is not a word order (AB or BA)"), 26244).arg(parts[next]));
            ++next;
        }
    }
    if (parts.size() > next)
        return fail(getmsg(QStringLiteral("\"%1\" is left over after the register"), 26245).arg(parts.mid(next).join(u' ')));
    if (r.address + r.words() - 1 > 65535)
        return fail(getmsg(QStringLiteral("the address must be a whole number from 0 to 65535"), 26242));
    return r;
}

QString RegisterText(const Register &r)
{
    QString t = QLatin1String(kKindNames[int(r.kind)].code) + u' ' + QString::number(r.address);
    if (IsBitKind(r.kind))
        return t;
    t += u' ' + QLatin1String(kTypeNames[int(r.type)].code);
    if (r.words() == 2)
        t += r.order == WordOrder::AB ? QLatin1String(" AB") : QLatin1String(" BA");
    return t;
}

} // namespace Modbus
