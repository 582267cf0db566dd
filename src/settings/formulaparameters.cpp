/*
 * Keeps the formula tables and the display table in step while formula parameters are added,
 * removed or follow a renamed entry. The display table holds the device or file parameters first
 * and the formula parameters after them, so formula k sits k places past the last of those. Each
 * formula has its text in gFormulae and its record in gFormulaParameters, with a second copy of
 * the record in gDisplayParameters. Formulas refer to entries by lower-case name in braces, which
 * is why names are lower-cased before they are compared. The tables and counts are shared globals
 * that these functions change in place.
 */
#include "formulaparameters.h"

#include "formula.h"
#include "parameters.h"
#include "platform/dialogs.h"
#include "platform/vb.h"
#include "translation.h"

#include <QHash>
#include <QSet>
#include <QStringList>

namespace Formula {

namespace {

// Expects name in lower case, since only the entry's side is converted. It scans all the places up
// to kMaxParameters, not just those in use, so a freed entry has to be emptied or its old name
// would still be found.
bool namesDisplayEntry(const QString &name)
{
    for (int i = 1; i <= kMaxParameters; ++i)
        if (gDisplayParameters[i].name.toLower() == name)
            return true;
    return false;
}

// The display entry that shows formula parameter k.
int displayEntryOfFormula(int k) { return (gLiveMode ? gNumberOfParameters : gFileParameterCount) + k; }

} // namespace

bool RefuseEmptyFormula(const QString &formula)
{
    if (!formula.trimmed().isEmpty())
        return false;
    Dialogs::MsgBox(getmsg(QStringLiteral("The formula is empty, so no parameter is added. Write the formula the parameter is worked "
                                          "out by (for example {depth}*2), then add it."),
                           33404),
                    Dialogs::vbCritical, getmsg(QStringLiteral("Formula Calculator"), 226));
    return true;
}

// Every check comes before the first write to the tables, so a refusal leaves the counts and
// arrays as they were.
bool AddFormulaParameter(const QString &formula)
{
    if (RefuseEmptyFormula(formula))
        return false;
    // Display entries and graph slots stop at 64, device and formula parameters together.
    if (gDisplayParameterCount >= kMaxParameters || gNumberOfFormulae >= kMaxParameters) {
        Dialogs::MsgBox(getmsg(QStringLiteral("No more additional parameters can be defined: at most 64 parameters can be displayed."),
                               20101),
                        Dialogs::vbCritical);
        return false;
    }

    QString rest = formula;
    // Each reference that checks out is cut from the working copy, so searching from the start
    // finds the next one. With "{depth}*2", open is 0 and close is 6, the name is "depth", and
    // removing 7 characters leaves "*2", which ends the loop.
    for (int open = int(rest.indexOf(u'{')); open >= 0; open = int(rest.indexOf(u'{'))) {
        int close = int(rest.indexOf(u'}', open));
        // Without a closing brace, everything after the opening one is taken as the name, so the
        // message has something to show.
        const QString name = close < 0 ? rest.mid(open + 1) : rest.mid(open + 1, close - open - 1);
        if (close < 0 || !namesDisplayEntry(name)) {
            Dialogs::MsgBox(getmsg(QStringLiteral("Formula Error, Parameter {"), 212) + MessageText(name) +
                                getmsg(QStringLiteral("} does not exist"), 213),
                            Dialogs::vbCritical);
            return false;
        }
        rest.remove(open, close - open + 1);
    }

    const int k = gNumberOfFormulae + 1;
    gNumberOfFormulae = std::int16_t(k);
    gDisplayParameterCount += 1;
    if (k == 1) {
        gFormulae.ReDim(0, 1);
        gFormulaParameters.ReDim(0, 1);
    } else {
        gFormulae.ReDimPreserve(k);
        gFormulaParameters.ReDimPreserve(k);
    }
    gFormulae[k] = formula;

    ParameterDefinition p;
    p.name = getmsg(QStringLiteral("Additional Parameter "), 214) + QString::number(k);
    p.units = getmsg(QStringLiteral("Units"), 140);
    p.min = 0;
    p.max = 100;
    p.color = 0;
    p.format = QStringLiteral("#0.0000");
    // The count has already been raised, so this is the new entry's own place, used as its graph
    // slot too.
    p.FormIndex = gDisplayParameterCount;
    p.GraphVisible = true;
    p.loweralarm = QStringLiteral("None");
    p.upperalarm = QStringLiteral("None");
    p.Gain = 1;
    p.Offset = 0;
    p.Wrapping = true;
    p.resetStatistics();
    p.InSummary = false;
    // Both tables get their own copy of the record; a later change to one has to be made in the
    // other as well.
    gFormulaParameters[k] = p;
    gDisplayParameters[gDisplayParameterCount] = p;
    return true;
}

void RemoveFormulaParameter(int k)
{
    const int n = gNumberOfFormulae;
    if (k < 1 || k > n)
        vb::Raise(vb::ErrSubscript);
    const int own = gLiveMode ? gNumberOfParameters : gFileParameterCount;
    // With 5 device parameters and 3 formulas, removing k = 2 gives removed = 7: entry 8 moves
    // down to 7, place 8 is emptied and the display count drops from 8 to 7.
    const int removed = own + k;
    const int oldCount = gDisplayParameterCount;
    for (int j = k; j < n; ++j) {
        gFormulae[j] = gFormulae[j + 1];
        gFormulaParameters[j] = gFormulaParameters[j + 1];
    }
    for (int j = removed; j < oldCount; ++j)
        gDisplayParameters[j] = gDisplayParameters[j + 1];
    // If the display table ends before this formula's entry, there is nothing to empty and its
    // count stays as it is.
    if (oldCount >= removed)
        gDisplayParameters[oldCount] = ParameterDefinition();
    gNumberOfFormulae = std::int16_t(n - 1);
    gDisplayParameterCount = std::int16_t(oldCount >= removed ? oldCount - 1 : oldCount);
    if (gNumberOfFormulae == 0) {
        gFormulae.ReDim(0, 0);
        gFormulaParameters.ReDim(0, 0);
    } else {
        gFormulae.ReDimPreserve(gNumberOfFormulae);
        gFormulaParameters.ReDimPreserve(gNumberOfFormulae);
    }

    // Counts the entries drawn in a slot, using the table as it stands after the move and the
    // reduced count.
    const auto slotUsers = [](int slot) {
        int users = 0;
        for (int i = 1; i <= gDisplayParameterCount; ++i)
            if (gDisplayParameters[i].FormIndex == slot)
                ++users;
        return users;
    };
    // Has to run upwards, as each entry that moves frees the slot the next one needs. If entries 6
    // and 7 hold slots 7 and 8 after a removal at 6, the first takes slot 6 and only then is slot
    // 7 free for the second. An entry that shares its slot, or was put in another one, keeps it.
    for (int j = removed; j <= gDisplayParameterCount; ++j) {
        ParameterDefinition &p = gDisplayParameters[j];
        const int f = j - own;
        if (f < 1 || f > gNumberOfFormulae || p.FormIndex != j + 1 || slotUsers(j + 1) != 1 || slotUsers(j) != 0)
            continue;
        p.FormIndex = std::int16_t(j);
        gFormulaParameters[f].FormIndex = std::int16_t(j);
    }
}

std::vector<int> FollowRenames(const std::vector<Rename> &renames)
{
    // The names as the formulas last saw them, to find the entry each reference read.
    QStringList before(kMaxParameters + 1);
    for (int i = 1; i <= kMaxParameters; ++i)
        before[i] = gDisplayParameters[i].name;
    for (const auto &[entry, old] : renames)
        if (entry >= 1 && entry <= kMaxParameters)
            before[entry] = old;
    // Reference as written (lower case) -> the entry's name now, for references to renamed entries.
    QHash<QString, QString> to;
    for (const auto &[entry, old] : renames) {
        if (entry < 1 || entry > kMaxParameters)
            continue;
        // A change of case alone gives equal names here and needs no rewriting, as references are
        // in lower case.
        const QString from = old.toLower();
        const QString into = gDisplayParameters[entry].name.toLower();
        if (from == into || from.isEmpty() || to.contains(from))
            continue;
        int read = 0; // the first entry of that name, as the substitution finds it
        for (int i = 1; i <= kMaxParameters && read == 0; ++i)
            if (before[i].toLower() == from)
                read = i;
        // Where two entries had the same name, references read the first. If entries 2 and 5 were
        // both "depth" and only 5 was renamed, {depth} still means entry 2 and must stay.
        if (read == entry)
            to.insert(from, into);
    }
    std::vector<int> changed;
    if (to.isEmpty())
        return changed;
    QSet<QString> used;
    for (int k = 1; k <= gNumberOfFormulae; ++k) {
        const QString &formula = gFormulae[k];
        QString rewritten;
        int from = 0;
        // One pass from left to right into a separate string, so a name just written is not looked
        // up again. When a and b trade names, "{a}-{b}" becomes "{b}-{a}".
        for (int open = int(formula.indexOf(u'{')); open >= 0; open = int(formula.indexOf(u'{', from))) {
            const int close = int(formula.indexOf(u'}', open));
            if (close < 0)
                break;
            const QString name = formula.mid(open + 1, close - open - 1);
            if (to.contains(name))
                used.insert(name);
            rewritten += formula.mid(from, open - from) + u'{' + to.value(name, name) + u'}';
            from = close + 1;
        }
        // Copies the text after the last reference, including an opening brace that is never
        // closed.
        rewritten += formula.mid(from);
        if (rewritten == formula)
            continue;
        gFormulae[k] = rewritten;
        changed.push_back(k);
    }
    if (changed.empty())
        return changed;
    QStringList told;
    for (const auto &[entry, old] : renames)
        if (entry >= 1 && entry <= kMaxParameters && used.contains(old.toLower()) && to.value(old.toLower()) == gDisplayParameters[entry].name.toLower()) {
            told << getmsg(QStringLiteral("\"%1\" is now \"%2\""), 24301).arg(old, gDisplayParameters[entry].name);
            // Dropping the name once it is told keeps it from being listed twice.
            used.remove(old.toLower());
        }
    QStringList lines;
    for (int k : changed) {
        const int entry = displayEntryOfFormula(k);
        // Falls back on the formula's own record when its place lies outside the display entries
        // in use.
        const QString name = entry >= 1 && entry <= gDisplayParameterCount ? gDisplayParameters[entry].name : gFormulaParameters[k].name;
        lines << name + QStringLiteral(" = ") + MessageText(gFormulae[k]);
    }
    Dialogs::MsgBox(getmsg(QStringLiteral("Renamed parameters:"), 24300) + QLatin1Char('\n') + told.join(QLatin1Char('\n')) +
                        QStringLiteral("\n\n") +
                        getmsg(QStringLiteral("These additional parameters use them and now refer to the new names:"), 24302) +
                        QLatin1Char('\n') + lines.join(QLatin1Char('\n')),
                    Dialogs::vbInformation, getmsg(QStringLiteral("Formula Calculator"), 226));
    return changed;
}

} // namespace Formula
