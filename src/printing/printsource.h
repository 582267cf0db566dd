#pragma once
// The rows a graph page is drawn from: logData of the data file, or the table of another
// database that the external-data graph watches. Each source opens a connection of its own and
// only reads.

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace PrintGraph {

// One configured field of the external table, as the page reads it.
struct ExternalField {
    QString Name;        // the column
    QString DisplayName; // the curve's caption
    QString Unit;
    std::int32_t Colour = 0;
    double Min = 0;
    double max = 100;
    bool Wrapping = true;
};

// The external-data graph's table and fields.
struct ExternalTable {
    QString DBaseName;
    QString TableName;
    QString DateField;
    QString TimeField;
    QList<ExternalField> Fields;
};

// What the page asks of the subsystems above it; the external-data side installs it at start-up.
struct Hooks {
    // The settings of the external-data graph window. Without it that graph has no fields.
    std::function<ExternalTable()> importedData;
};
void Install(Hooks hooks);
void Reset();
ExternalTable ImportedData();

// Rows in the source's order (logData by ID, the external table by its date and time columns).
class PrintSource {
public:
    virtual ~PrintSource() = default;
    // Value columns of a row.
    virtual int ValueCount() const = 0;
    // Row times of the first and of the last row in the source's order; false when there is none.
    virtual bool FirstAndLast(double &first, double &last) = 0;
    // Starts a walk that the walker ends on its first row at or after `to`. Every row at or after
    // `from` comes, in the source's order, up to that row; rows before `from` may come too (the
    // walker leaves them out) but the source need not read them, nor any row after that one.
    virtual void Seek(double from, double to) = 0;
    // Seek for a walk that reads only the value columns `columns` (1-based, as Value counts
    // them); Value of another column may raise. A source that reads its columns anyway seeks.
    virtual void SeekColumns(double from, double to, const std::vector<int> &columns)
    {
        (void)columns;
        Seek(from, to);
    }
    // The next row of the walk; false after the last. A row whose time cannot be read raises
    // once it is the current row, so the next call goes on with the row after it; a failed read
    // of the rows raises and ends the walk.
    virtual bool Next() = 0;
    // The row's date plus its time of day.
    virtual double RowTime() const = 0;
    // Value i (1-based) of the row; nothing when the row holds no value there.
    virtual std::optional<double> Value(int i) const = 0;
    // Value i of the row into into[i] for each i of `columns` in turn, as Value reads it; a
    // column that holds no value leaves into[i] as it was.
    virtual void ValuesInto(const std::vector<int> &columns, float *into) const
    {
        for (int i : columns)
            if (const std::optional<double> v = Value(i))
                into[i] = float(*v);
    }
};

// logData of a data file: `valueCount` parameter columns after ID, Date and Time.
std::unique_ptr<PrintSource> OpenLogData(const QString &path, int valueCount);
// The external table; its table and column names are checked against the file first.
std::unique_ptr<PrintSource> OpenExternalTable(const ExternalTable &table);

// A date column's day plus a time column's time of day, each read from its text: the stored
// forms "YYYY-MM-DD" and "HH:MM:SS", a date and time together, "dd-mmm-yyyy", or a number of
// days. Anything else raises type mismatch.
double ExternalRowTime(const QVariant &date, const QVariant &time);

} // namespace PrintGraph
