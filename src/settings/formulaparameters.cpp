#include "formulaparameters.h"

#include "formula.h"
#include "parameters.h"
#include "platform/dialogs.h"
#include "translation.h"

namespace Formula {

namespace {

bool namesDisplayEntry(const QString &name)
{
    for (int i = 1; i <= kMaxParameters; ++i)
        if (gDisplayParameters[i].name.toLower() == name)
            return true;
    return false;
}

} // namespace

bool AddFormulaParameter(const QString &formula)
{
    // Display entries and graph slots stop at 64, device and formula parameters together.
    if (gDisplayParameterCount >= kMaxParameters || gNumberOfFormulae >= kMaxParameters) {
        Dialogs::MsgBox(getmsg(QStringLiteral("No more additional parameters can be defined: at most 64 parameters can be displayed."),
                               20101),
                        Dialogs::vbCritical);
        return false;
    }

    QString rest = formula;
    for (int open = int(rest.indexOf(u'{')); open >= 0; open = int(rest.indexOf(u'{'))) {
        int close = int(rest.indexOf(u'}', open));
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
    p.FormIndex = gDisplayParameterCount;
    p.GraphVisible = true;
    p.loweralarm = QStringLiteral("None");
    p.upperalarm = QStringLiteral("None");
    p.Gain = 1;
    p.Offset = 0;
    p.Wrapping = true;
    p.resetStatistics();
    p.InSummary = false;
    gFormulaParameters[k] = p;
    gDisplayParameters[gDisplayParameterCount] = p;
    return true;
}

} // namespace Formula
