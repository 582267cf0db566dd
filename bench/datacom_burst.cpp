// Throughput of the data-communication control: a burst of CR LF lines from the simulator over
// a pty pair, framed into records on the UI thread. Reports records and bytes per second.
#include "checked.h"
#include "platform/serialpaths.h"
#include "platform/settingsstore.h"
#include "platform/tdatacom.h"
#include "platform/wait.h"
#include "ptypair.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

void BM_DataComBurst(benchmark::State &state)
{
    const int lines = int(state.range(0));
    const int width = 52; // 54 bytes a line with CR LF
    testing_kora::PtyPair pty;
    if (!checked::Require(state, pty.start() && pty.startSimulator(QStringLiteral("board_sim.py"), {}), "no pty pair or simulator"))
        return;
    pty.mapPort(1);
    TDataCom dc;
    dc.CommPort = 1;
    dc.BaudRate = 19200;
    dc.Terminator = QStringLiteral("\r\n");
    qint64 received = 0;
    // Checked on the first burst only: each line is one record, whole and in its place.
    QString fault;
    bool checking = true;
    QObject::connect(&dc, &TDataCom::DataReady, [&](const QString &record) {
        ++received;
        if (!checking || !fault.isEmpty())
            return;
        const QString head = QStringLiteral("L%1 ").arg(received, 7, 10, QLatin1Char('0'));
        if (!record.startsWith(head) || record.trimmed().size() != width)
            fault = QStringLiteral("record %1 is \"%2\", not line %1 of %3 characters").arg(received).arg(record.trimmed()).arg(width);
    });
    const auto burst = [&] {
        received = 0;
        pty.simCommand(QStringLiteral("burst %1 %2").arg(lines).arg(width));
        Wait::Until([&] { return received >= lines; }, 120000);
    };
    dc.Open();
    burst();
    checking = false;
    if (!checked::Require(state, fault.toStdString()) ||
        !checked::Require(state, received == lines, std::to_string(received) + " records of " + std::to_string(lines) + " lines"))
        return;
    qint64 total = 0;
    for (auto _ : state) {
        burst();
        if (received != lines) {
            state.SkipWithError((std::to_string(received) + " records of " + std::to_string(lines) + " lines").c_str());
            break;
        }
        total += received;
    }
    state.SetItemsProcessed(total);
    state.SetBytesProcessed(total * (width + 2));
}
BENCHMARK(BM_DataComBurst)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("KORA_SOURCE_DIR"))
        qputenv("KORA_SOURCE_DIR", KORA_SOURCE_DIR_DEFAULT);
    QTemporaryDir config; // the port mapping goes to a scratch settings store
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    SettingsStore::Reset();
    QApplication app(argc, argv);
    checked::Reporter reporter;
    return checked::Run(argc, argv, reporter);
}
