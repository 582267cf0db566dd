#pragma once
// The parameter model: one record type for every measured or computed quantity, and the tables
// of them that the whole program reads and edits by index (slot 0 of each exists, unused).

#include "platform/vbarray.h"

#include <QString>
#include <cstdint>

struct ParameterDefinition {
    QString name;
    QString units;
    double min = 0;
    double max = 0;
    std::int32_t color = 0; // red in the lowest byte, then green, then blue
    QString format;
    std::int16_t FormIndex = 0; // graph slot 1..64; 0 = no graph window
    bool GraphVisible = false;
    QString CommandString;
    QString loweralarm; // "None" or a number as text
    QString upperalarm;
    QString ResetCommand;
    double Gain = 0;
    double Offset = 0;
    bool Wrapping = false;
    // Working values of the run, never stored.
    std::int32_t StatCount = 0;
    double StatSum = 0;
    double StatMin = 0;
    double StatMax = 0;
    bool InSummary = false;

    // The running statistics of the formula functions start here whenever formulas are made.
    void resetStatistics()
    {
        StatCount = 0;
        StatSum = 0;
        StatMin = 99999999;
        StatMax = -99999999;
    }
    bool operator==(const ParameterDefinition &) const = default;
};

constexpr int kMaxParameters = 64;
constexpr int kMaxGraphSlots = 64;

// "BLANK" marks a vacant entry. Some places test the exact name, others the first five letters.
inline const QString kBlankName = QStringLiteral("BLANK");
inline bool IsBlankExact(const QString &name) { return name == kBlankName; }
inline bool IsBlankPrefix(const QString &name) { return name.left(5).toUpper() == kBlankName; }

// The input protocols, compared as text exactly.
namespace ProtocolName {
inline const QString Formatted = QStringLiteral("formatted and at regular intervals");
inline const QString NationalOilWell = QStringLiteral("National Oil Well PLC");
inline const QString SentWhenRequested = QStringLiteral("sent when requested");
inline const QString Intermittent = QStringLiteral("intermittent and by request");
inline const QString ViaDll = QStringLiteral("via dll function call");
inline const QString Brixa3 = QStringLiteral("BRIXA version 3");
inline const QString Brixa4 = QStringLiteral("BRIXA version 4");
inline const QString Brixa5 = QStringLiteral("BRIXA version 5");
inline const QString NuvoA = QStringLiteral("NUVO version A");
inline const QString NuvoB = QStringLiteral("NUVO version B");
inline const QString SSDas104 = QStringLiteral("S&S DAS 104");
inline const QString DataTakerA = QStringLiteral("Data Taker a");
inline const QString DataTakerB = QStringLiteral("Data Taker b");
inline const QString EzTrend = QStringLiteral("KVS - Honeywell eZtrend");
inline const QString NuvoHmi = QStringLiteral("TERVO NUVO through HMI");
inline const QString AnySerial = QStringLiteral("Any Serial Data");
inline const QString OpcServer = QStringLiteral("OPC Server");
// A PLC read over Modbus, on the network or on the serial line of the serial settings.
inline const QString ModbusTcp = QStringLiteral("Modbus TCP");
inline const QString ModbusRtu = QStringLiteral("Modbus RTU");
inline bool IsModbus(const QString &protocol) { return protocol == ModbusTcp || protocol == ModbusRtu; }
// The ones offered in the protocol list, in their order.
const QStringList &Offered();
// A protocol's name as the windows show it, in the user's language; the stored and compared name
// stays the one above. Makers' and products' names stay as they are.
QString Shown(const QString &protocol);
bool IsBoard(const QString &protocol);
} // namespace ProtocolName

extern vb::VbArray<ParameterDefinition> gParameters;        // 0..64
extern vb::VbArray<std::int16_t> gSmoothValue;               // 0..64
extern vb::VbArray<ParameterDefinition> gFormulaParameters;  // 0..gNumberOfFormulae
extern vb::VbArray<QString> gFormulae;                       // 0..gNumberOfFormulae
extern vb::VbArray<ParameterDefinition> gDisplayParameters;  // 0..64
extern vb::VbArray<ParameterDefinition> gPlaybackParameters; // 0..64
extern std::int16_t gNumberOfParameters;
extern std::int16_t gNumberOfFormulae;
extern std::int16_t gDisplayParameterCount;
extern std::int16_t gFileParameterCount;
extern vb::VbArray<float> gValues; // 0..64
extern vb::VbArray<bool> gAlarmOn; // 0..64
extern bool gLiveMode;
extern QString gProtocol;
