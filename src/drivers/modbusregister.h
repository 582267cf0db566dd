#pragma once
// One parameter's register on a PLC read over Modbus, as its device string names it: the kind of
// register, its address, and how its words make a value. Logic only.

#include <QString>

#include <optional>

namespace Modbus {

enum class Kind { HoldingRegister, InputRegister, Coil, DiscreteInput };
enum class Type { Int16, UInt16, Int32, Float32 };
// Which word of a 32-bit value comes first: AB the high word (big-endian), BA the low one.
enum class WordOrder { AB, BA };

// One parameter's register: "HR 100 float32 BA", "IR 7 uint16", "CO 12", "DI 3".
struct Register {
    Kind kind = Kind::HoldingRegister;
    int address = 0; // the protocol address 0..65535
    Type type = Type::UInt16;
    WordOrder order = WordOrder::AB;
    int words() const;
    bool operator==(const Register &) const = default;
};

// The register of a device string; nothing when the text names none (the reason in `error`).
std::optional<Register> ParseRegister(const QString &text, QString *error = nullptr);
QString RegisterText(const Register &r);
bool IsBitKind(Kind k);

} // namespace Modbus
