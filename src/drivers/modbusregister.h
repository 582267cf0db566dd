#pragma once
// One parameter's register on a PLC read over Modbus, as its device string names it: the kind of
// register, its address, and how its words make a value. Logic only.

#include <QString>

#include <optional>

namespace Modbus {

enum class Kind { HoldingRegister, InputRegister, Coil, DiscreteInput };
// In the order of the dialog's choices; new types only ever at the end.
enum class Type { Int16, UInt16, Int32, Float32, UInt32, Int64, Float64 };
// How the bytes of a value of more than one word stand: AB the high word first, each word high
// byte first (ABCD); BA the low word first (CDAB); BADC each word's bytes swapped; DCBA both.
enum class WordOrder { AB, BA, BADC, DCBA };

// One parameter's register: "HR 100 float32 BA", "IR 7 uint16", "CO 12", "DI 3"; "unit 2" at
// the end asks another unit than the link's.
struct Register {
    Kind kind = Kind::HoldingRegister;
    int address = 0; // the protocol address 0..65535
    Type type = Type::UInt16;
    WordOrder order = WordOrder::AB;
    int unit = -1;   // 0..247; -1: the link's unit id
    int words() const;
    bool operator==(const Register &) const = default;
};

// The value of a register from its words as read (bits as 0/1), in the register's word order.
double DecodeWords(const Register &r, const quint16 *words);
// Whether the reading's single precision may round a value of this type.
bool MayBeRounded(const Register &r);

// The register of a device string; nothing when the text names none (the reason in `error`).
std::optional<Register> ParseRegister(const QString &text, QString *error = nullptr);
QString RegisterText(const Register &r);
bool IsBitKind(Kind k);

} // namespace Modbus
