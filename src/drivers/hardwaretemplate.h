#pragma once
// Board settings template files: fixed records of 44 bytes, one per channel, no header. Each
// record is the channel number (16-bit little-endian) and the offset, gain, number format,
// upper and lower alarm cell texts blank-padded or cut to 8, 10, 8, 8 and 8 single-byte
// characters. A file the window writes holds 18 records.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace HardwareTemplate {

constexpr int kRecordLength = 44;
constexpr int kRecords = 18;
constexpr int kFileLength = kRecordLength * kRecords;

struct HardwareTemplateRecord {
    std::int16_t channel = 0;
    QString offset, gain, format, upper, lower;
};

// One record as stored; characters outside the single-byte set are stored as "?".
QByteArray Encode(const HardwareTemplateRecord &record);
// The fields of 44 stored bytes, texts with their padding blanks.
HardwareTemplateRecord Decode(const QByteArray &bytes);

struct ReadResult {
    std::vector<HardwareTemplateRecord> records; // 18 when the file is a template
    QString problem;                             // why the file is refused; empty when it is not
};
// Reads and checks a whole template file: exactly 18 records, channel numbers 0 to 64 and no
// control characters in the texts. Raises a run-time error when the file can't be read.
ReadResult Read(const QString &path);

// Writes the records over the file in place, creating it when missing: record k is written
// where rows[k - 1] holds one; where it holds none the stored record is kept, or a blank
// record for channel k is written when the file does not reach that far. The file is left at
// exactly 18 records (792 bytes): a longer one is cut. Raises a run-time error when the file
// can't be written.
void Write(const QString &path, const std::vector<std::optional<HardwareTemplateRecord>> &rows);

} // namespace HardwareTemplate
