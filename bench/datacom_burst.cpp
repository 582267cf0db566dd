// Throughput of the data-communication control: a burst of CR LF lines from the simulator over
// a pty pair, framed into records on the UI thread. Reports records and bytes per second.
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
    if (!pty.start() || !pty.startSimulator(QStringLiteral("board_sim.py"), {})) {
        state.SkipWithError("no pty pair or simulator");
        return;
    }
    pty.mapPort(1);
    TDataCom dc;
    dc.CommPort = 1;
    dc.BaudRate = 19200;
    dc.Terminator = QStringLiteral("\r\n");
    qint64 received = 0;
    QObject::connect(&dc, &TDataCom::DataReady, [&](const QString &) { ++received; });
    dc.Open();
    qint64 total = 0;
    for (auto _ : state) {
        received = 0;
        pty.simCommand(QStringLiteral("burst %1 %2").arg(lines).arg(width));
        Wait::Until([&] { return received >= lines; }, 120000);
        if (received != lines)
            state.SkipWithError("records lost");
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
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
