/*
 * Holds the parameter tables and run-wide values that the rest of the program shares as globals,
 * and answers questions about input protocols. A protocol is identified by its exact text
 * throughout; Shown alone turns that text into wording for the user, so its result must not be
 * stored or compared.
 */
#include "parameters.h"

#include "translation.h"
#include "wits.h"

#include <QStringList>

vb::VbArray<ParameterDefinition> gParameters(0, kMaxParameters);
vb::VbArray<std::int16_t> gSmoothValue(0, kMaxParameters);
// The two formula tables start with slot 0 alone, matching a formula count of 0; they have to grow
// together with that count.
vb::VbArray<ParameterDefinition> gFormulaParameters(0, 0);
vb::VbArray<QString> gFormulae(0, 0);
vb::VbArray<ParameterDefinition> gDisplayParameters(0, kMaxParameters);
vb::VbArray<ParameterDefinition> gPlaybackParameters(0, kMaxParameters);
std::int16_t gNumberOfParameters = 0;
std::int16_t gNumberOfFormulae = 0;
std::int16_t gDisplayParameterCount = 0;
std::int16_t gFileParameterCount = 0;
vb::VbArray<float> gValues(0, kMaxParameters);
vb::VbArray<bool> gAlarmOn(0, kMaxParameters);
bool gLiveMode = false;
QString gProtocol;

namespace ProtocolName {

const QStringList &Offered()
{
    static const QStringList list = {Formatted, NationalOilWell, SentWhenRequested, Intermittent, ViaDll, Brixa3,
                                     Brixa4, Brixa5, NuvoA, NuvoB, SSDas104, DataTakerA, DataTakerB, EzTrend,
                                     NuvoHmi, AnySerial, WitsLevel0,
                                     ModbusTcp, ModbusRtu};
    return list;
}

QString Shown(const QString &protocol)
{
    // Pointers to the shared names, each paired with its message number. A name without an entry,
    // such as ModbusTcp, comes back unchanged.
    static const std::pair<const QString *, int> numbers[] = {
        {&Formatted, 23403}, {&SentWhenRequested, 23404}, {&Intermittent, 23405}, {&ViaDll, 23406},
        {&NationalOilWell, 23407}, {&Brixa3, 23408}, {&Brixa4, 23409}, {&Brixa5, 23410},
        {&NuvoA, 23411}, {&NuvoB, 23412}, {&NuvoHmi, 23413}, {&AnySerial, 23414}, {&WitsLevel0, 26088},
    };
    for (const auto &[name, number] : numbers)
        if (protocol == *name)
            return getmsg(protocol, number);
    return protocol;
}

// NuvoHmi is not counted as a board, although NuvoA and NuvoB are.
bool IsBoard(const QString &protocol)
{
    return protocol == Brixa3 || protocol == Brixa4 || protocol == Brixa5 || protocol == NuvoA || protocol == NuvoB;
}

} // namespace ProtocolName
