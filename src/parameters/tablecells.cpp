/*
 * Turns the display parameters into rows of text for an editable table and turns the edited rows
 * back into parameters. Build makes the rows, FirstBadScaleRow checks the scales, and WriteBack
 * stores the cells and then brings formulas, graph groups, graph windows and the recorded file's
 * settings into line. One Columns value gives the position of each field, so the same one must
 * serve for building, checking and writing back. A format travels as a sample number, not as its
 * pattern, and FormatOfSample finds the pattern again.
 */
#include "tablecells.h"

#include "settings/wits.h"

#include "datafile/dbase.h"
#include "platform/dialogs.h"
#include "platform/errortrap.h"
#include "platform/hooks.h"
#include "platform/vb.h"
#include "settings/formulaparameters.h"
#include "settings/graphgrouping.h"
#include "settings/mainwindowlink.h"
#include "settings/translation.h"

#include <algorithm>

namespace ParameterTable {

namespace {

const QString kCaption = QStringLiteral("Edit Parameters");
// Build stores this in a record that has no format. FormatOfSample does not have it in its list,
// so after a write-back such an entry holds one of the listed patterns instead.
const QString kDefaultFormat = QStringLiteral("0000.0000");
const QString kFallbackFormat = QStringLiteral("#0.000");
// Enough decimals that patterns with zero to five of them give different texts, which
// FormatOfSample needs to tell them apart.
constexpr double kSampleValue = 123456.123456;

QString ScaleMessage()
{
    return getmsg(QStringLiteral("Graph maximum scales must be greater than minimum scales"), 538);
}

// A missing row or column reads as an empty text, so a short row cannot cause an access outside
// the lists.
QString Cell(const Cells &cells, int row, int col)
{
    if (row < 0 || row >= int(cells.size()) || col < 0 || col >= cells[row].size())
        return QString();
    return cells[row][col];
}

} // namespace

Columns Columns::Current()
{
    Columns c;
    c.wits = gProtocol == ProtocolName::WitsLevel0;
    // A leading column moves every other field one place to the right. With it and the alarms,
    // graph is column 9 and the row has 12 cells; with neither, graph is column 6 and the row has
    // 9.
    c.o = gProtocol == ProtocolName::OpcServer || c.wits || ProtocolName::IsModbus(gProtocol) ? 1 : 0;
    c.live = gLiveMode;
    return c;
}

QString FormatSample(const QString &pattern)
{
    return vb::Format(kSampleValue, pattern);
}

const QStringList &OfferedFormats()
{
    static const QStringList formats{"#0", "#0.0", "#0.00", "#0.000", "#0.0000", "#0.00000", "0.00e+00"};
    return formats;
}

const QStringList &OfferedFormatSamples()
{
    // Entry k describes entry k of OfferedFormats, so both lists must keep the same order and
    // length. These texts are written out by hand; a table cell must hold the text of FormatSample
    // instead for FormatOfSample to find its pattern.
    static const QStringList samples{"12345678", "123456.1", "12345.12", "1234.123", "123.1234", "12.12345", "1.23456E+01"};
    return samples;
}

// Formats the constant with each pattern and returns the first whose text equals the cell:
// "123456.12" leads to "#0.00".
QString FormatOfSample(const QString &cell)
{
    // The order matters where two patterns give the same sample.
    static const QStringList order{"#0.0", "#0.00", "#0.000", "#0.0000", "#0.00000", "#0", "0.00e+00"};
    for (const QString &pattern : order)
        if (FormatSample(pattern) == cell)
            return pattern;
    return kFallbackFormat;
}

QStringList Headers(const Columns &cols)
{
    // The list is filled with empty texts first because the fields are then set by index, and the
    // alarm columns exist only in live mode.
    QStringList h;
    for (int c = 0; c < cols.count(); ++c)
        h << QString();
    // Columns does not record whether the leading column is for Modbus or OPC, so gProtocol is
    // read again and must not have changed since Current.
    if (cols.o == 1)
        h[0] = cols.wits                             ? getmsg(QStringLiteral("WITS item"), 26072)
               : ProtocolName::IsModbus(gProtocol) ? getmsg(QStringLiteral("Register"), 26250)
                                                   : getmsg(QStringLiteral("Tag"), 10000);
    h[cols.name()] = getmsg(QStringLiteral("Name"), 553);
    h[cols.units()] = getmsg(QStringLiteral("Units"), 140);
    h[cols.minimum()] = getmsg(QStringLiteral("Minimum"), 554);
    h[cols.maximum()] = getmsg(QStringLiteral("Maximum"), 555);
    h[cols.color()] = getmsg(QStringLiteral("Color"), 556);
    h[cols.format()] = getmsg(QStringLiteral("Format"), 557);
    if (cols.live) {
        h[cols.lowerAlarm()] = getmsg(QStringLiteral("Lower Alarm"), 536);
        h[cols.upperAlarm()] = getmsg(QStringLiteral("Upper Alarm"), 537);
    }
    h[cols.graph()] = getmsg(QStringLiteral("Graph"), 560);
    h[cols.gain()] = getmsg(QStringLiteral("Gain"), 558);
    h[cols.offset()] = getmsg(QStringLiteral("Offset"), 559);
    return h;
}

namespace {
// Records keep this fixed word whatever the language; only the shown text is translated.
// StoredAlarm must undo ShownAlarm, or a translated word would end up in a record as a limit.
const QString kNoAlarm = QStringLiteral("None");
QString noAlarmShown() { return getmsg(kNoAlarm, 23415); }
} // namespace

QString ShownAlarm(const QString &stored) { return stored == kNoAlarm ? noAlarmShown() : stored; }

QString StoredAlarm(const QString &shown) { return shown.isEmpty() || shown == noAlarmShown() ? kNoAlarm : shown; }

QStringList RowCells(const ParameterDefinition &p, const Columns &cols)
{
    QStringList r;
    for (int c = 0; c < cols.count(); ++c)
        r << QString();
    r[cols.name()] = p.name;
    r[cols.units()] = p.units;
    r[cols.minimum()] = vb::CStr(p.min);
    r[cols.maximum()] = vb::CStr(p.max);
    // The colour is a plain decimal number in the cell, which WriteBack reads back with vb::CLng.
    r[cols.color()] = QString::number(p.color);
    r[cols.format()] = FormatSample(p.format);
    if (cols.live) {
        r[cols.lowerAlarm()] = ShownAlarm(p.loweralarm);
        r[cols.upperAlarm()] = ShownAlarm(p.upperalarm);
    }
    r[cols.graph()] = QString::number(p.FormIndex);
    r[cols.gain()] = vb::CStr(p.Gain);
    r[cols.offset()] = vb::CStr(p.Offset);
    return r;
}

void Install(Hooks hooks) { HookPoint::Install(std::move(hooks)); }
void Reset() { HookPoint::Reset<Hooks>(); }

Cells Build(const Columns &cols)
{
    Cells cells;
    cells.push_back(Headers(cols));
    // Display entries count from 1 and the header is row 0, so row and entry numbers agree;
    // WriteBack relies on this.
    for (int i = 1; i <= gDisplayParameterCount; ++i) {
        ParameterDefinition &p = gDisplayParameters(i);
        if (p.format.isEmpty())
            p.format = kDefaultFormat;
        cells.push_back(RowCells(p, cols));
    }
    if (cols.wits) {
        // Rows past the last device parameter keep an empty first cell, since they have no item of
        // their own.
        for (int r = 1; r < int(cells.size()) && r <= gNumberOfParameters; ++r) {
            const std::optional<int> code = Wits::ParseCode(gWitsItem[r]);
            // A code that cannot be parsed leaves the cell empty; trimming removes the space left
            // over when the item name is empty.
            cells[r][0] = code ? (Wits::CodeText(*code) + QLatin1Char(' ') + Wits::ItemName(*code)).trimmed() : QString();
        }
    } else if (cols.o == 1 && ProtocolName::IsModbus(gProtocol)) {
        // The PLC register each device parameter is read from, as the Modbus settings set it.
        for (int r = 1; r < int(cells.size()) && r <= gNumberOfParameters; ++r)
            cells[r][0] = gParameters(r).CommandString;
    } else if (cols.o == 1) {
        // Items past the last row are not shown; rows past the last item keep an empty tag.
        const Hooks &h = HookPoint::Installed<Hooks>();
        const QStringList tags = h.opcItemTags ? h.opcItemTags() : QStringList();
        // The tags count from 0 and the rows from 1, so row 1 shows tags[0].
        for (int r = 1; r < int(cells.size()) && r <= tags.size(); ++r)
            cells[r][0] = tags[r - 1];
    }
    return cells;
}

int FirstBadScaleRow(const Cells &cells, const Columns &cols)
{
    // Equal scales fail too: a minimum and maximum of 5 make the row bad, and so do two empty
    // cells, which both read as 0. Rows with a blank name are checked like the others.
    for (int r = 1; r < int(cells.size()); ++r)
        if (vb::Val(Cell(cells, r, cols.minimum())) >= vb::Val(Cell(cells, r, cols.maximum())))
            return r;
    return 0;
}

bool WriteBack(const Cells &cells, const Columns &cols)
{
    // The loop only collects steps; no record changes until ErrorTrap::Run at the end. The steps
    // therefore hold copies of the cell texts, while renames is shared by reference and must live
    // until Run returns.
    std::vector<ErrorTrap::Step> steps;
    std::vector<Formula::Rename> renames;
    // The header is not a parameter, hence the minus one: five parameters and a table of four rows
    // give three rows to write.
    const int rows = std::min<int>(gDisplayParameterCount, int(cells.size()) - 1);
    for (int i = 1; i <= rows; ++i) {
        auto cell = [&cells, i](int col) { return Cell(cells, i, col); };
        const QString name = cell(cols.name());
        const QString units = cell(cols.units());
        const QString minimum = cell(cols.minimum());
        const QString maximum = cell(cols.maximum());
        const QString color = cell(cols.color());
        const QString format = cell(cols.format());
        // Without live mode there are no alarm columns; column 0 is read only as a filler, and the
        // steps that would store it are not added.
        const QString lower = cell(cols.live ? cols.lowerAlarm() : 0);
        const QString upper = cell(cols.live ? cols.upperAlarm() : 0);
        const QString graph = cell(cols.graph());
        const QString gain = cell(cols.gain());
        const QString offset = cell(cols.offset());

        // An empty name, or the blank name in any case, makes the row vacant and hides its graph.
        // This runs before the minimum step of the same row, which looks at the stored name.
        steps.push_back([i, name, &renames] {
            ParameterDefinition &p = gDisplayParameters(i);
            const QString old = p.name;
            if (name.isEmpty() || name.toUpper() == kBlankName) {
                p.name = kBlankName;
                p.GraphVisible = false;
            } else {
                p.name = name;
            }
            // The entry number and its old name are kept until all rows are stored, so that
            // FollowRenames gets the renames together.
            if (p.name != old)
                renames.emplace_back(i, old);
        });
        steps.push_back([i, units] { gDisplayParameters(i).units = units; });
        steps.push_back([i, minimum] {
            ParameterDefinition &p = gDisplayParameters(i);
            // A vacant row keeps its minimum: the check saw the cell, not the record.
            if (p.name != kBlankName)
                p.min = vb::CDbl(minimum);
        });
        steps.push_back([i, maximum] {
            ParameterDefinition &p = gDisplayParameters(i);
            // Compares with the stored minimum, not the cell, since the step before may have left
            // the old one in place. A stored minimum of 50 and a maximum cell of "20" give 150 and
            // the message.
            const double m = vb::Val(vb::CStr(p.min));
            if (m < vb::Val(maximum)) {
                p.max = vb::CDbl(maximum);
            } else {
                p.max = m + 100;
                Dialogs::MsgBox(ScaleMessage(), Dialogs::vbCritical);
            }
        });
        steps.push_back([i, color] { gDisplayParameters(i).color = vb::CLng(color); });
        steps.push_back([i, format] { gDisplayParameters(i).format = FormatOfSample(format); });
        if (cols.live) {
            steps.push_back([i, lower] { gDisplayParameters(i).loweralarm = StoredAlarm(lower); });
            steps.push_back([i, upper] { gDisplayParameters(i).upperalarm = StoredAlarm(upper); });
        }
        steps.push_back([i, graph] {
            const std::int16_t slot = vb::CInt(graph);
            // A slot outside the graphs would break the grouping: refused, the old one stays.
            if (slot < 0 || slot > kMaxGraphSlots)
                vb::Raise(9);
            gDisplayParameters(i).FormIndex = slot;
        });
        steps.push_back([i, gain] { gDisplayParameters(i).Gain = vb::CDbl(gain); });
        steps.push_back([i, offset] { gDisplayParameters(i).Offset = vb::CDbl(offset); });
    }
    // These steps come after all rows because they work on the finished records: grouping needs
    // the new graph slots, and the graph windows are rebuilt from the new groups.
    steps.push_back([&renames] { Formula::FollowRenames(renames); });
    steps.push_back([] { General::GroupGraphParameters(gDisplayParameterCount); });
    steps.push_back([] { General::RebuildGraphForms(); });
    // Only the file being recorded takes the new settings: a played file is never written, nor
    // one left open earlier.
    steps.push_back([] {
        const dbase::DataFileState &state = dbase::State();
        if (state.m_MainCon && MainWindowLink::SaveData() && !state.bAtPlayBack)
            dbase::WriteGraphSettings(true);
    });
    return ErrorTrap::Run(kCaption, QStringLiteral("Form_Unload"), steps);
}

} // namespace ParameterTable
