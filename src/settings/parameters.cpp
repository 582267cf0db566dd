#include "parameters.h"

#include <QStringList>

vb::VbArray<ParameterDefinition> gParameters(0, kMaxParameters);
vb::VbArray<std::int16_t> gSmoothValue(0, kMaxParameters);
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
                                     NuvoHmi, AnySerial};
    return list;
}

bool IsBoard(const QString &protocol)
{
    return protocol == Brixa3 || protocol == Brixa4 || protocol == Brixa5 || protocol == NuvoA || protocol == NuvoB;
}

} // namespace ProtocolName
