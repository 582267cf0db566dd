#pragma once
// The parameter table as rows of cell texts: which column holds which field, the texts a
// parameter shows, the scale check made before closing and the write-back of the cells into the
// display parameters. The window keeps the cells; everything here works on plain texts.

#include "settings/parameters.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace ParameterTable {

// Row 0 holds the headers; row i the fields of display entry i.
using Cells = std::vector<QStringList>;

// Where the fields sit, from the protocol and the live mode read when the table opens.
struct Columns {
    int o = 0;          // 1 with the leading "Tag" (OPC) or "Register" (Modbus) column
    bool live = false;  // the alarm columns are shown
    bool wits = false;  // the leading column names each device parameter's WITS item

    static Columns Current();
    int name() const { return o; }
    int units() const { return o + 1; }
    int minimum() const { return o + 2; }
    int maximum() const { return o + 3; }
    int color() const { return o + 4; }
    int format() const { return o + 5; }
    int lowerAlarm() const { return o + 6; } // live only
    int upperAlarm() const { return o + 7; } // live only
    int graph() const { return (live ? 8 : 6) + o; }
    int gain() const { return graph() + 1; }
    int offset() const { return graph() + 2; }
    int count() const { return offset() + 1; }
};

// The constant 123456.123456 written with the pattern, so the user sees what it does.
QString FormatSample(const QString &pattern);
// The patterns offered in the format list, in the list's order, and the list's entries.
const QStringList &OfferedFormats();
const QStringList &OfferedFormatSamples();
// The pattern whose sample is `cell`; "#0.000" when none is.
QString FormatOfSample(const QString &cell);

// An alarm limit as the windows show it, "None" in the user's language; and what is stored for an
// alarm as it stands in a window: that word, and nothing at all, are "None", anything else as it
// stands.
QString ShownAlarm(const QString &stored);
QString StoredAlarm(const QString &shown);

// Where the "Tag" texts come from: the OPC subsystem installs it at start-up; until it does, the
// column stays empty.
struct Hooks {
    // The configured OPC items in server, group, item order, each "server\group\item".
    std::function<QStringList()> opcItemTags;
};
void Install(Hooks hooks);
void Reset();

// The translated header row.
QStringList Headers(const Columns &cols);
// The cells of one entry; its "Tag" cell is left empty (Build fills it).
QStringList RowCells(const ParameterDefinition &p, const Columns &cols);
// The whole table from gDisplayParameters; an entry with no format gets "0000.0000" in the
// record itself. With the "Tag" column, row k names the OPC item feeding device parameter k, its
// WITS item, or, for a PLC over Modbus, the register it is read from.
Cells Build(const Columns &cols);

// The first row (from 1) whose maximum does not lie above its minimum, both read as leading
// numbers; 0 when every row passes.
int FirstBadScaleRow(const Cells &cells, const Columns &cols);

// Writes every row back into gDisplayParameters, field by field under the error trap of
// "Edit Parameters - Form_Unload" (Retry keeps the field's old value and goes on, Cancel stops
// everything that follows), then regroups the graphs, rebuilds the graph windows and rewrites the
// graph settings of the file being recorded or played. Returns false when the user cancelled.
bool WriteBack(const Cells &cells, const Columns &cols);

} // namespace ParameterTable
