// The OPC link under load: 64 configured items on a simulated server at 100 ms, each on its own
// connection, the record built once a second as the main window does, and the OPC client window
// open on a group of the same 64 items with its 50 ms list refresh. Reports the CPU time used per
// second of wall time and the delay from a value change to the record that first carries it.
//
// Run: QT_QPA_PLATFORM=offscreen ./bench_opc [seconds]

#include "checked.h"

#include "opc/frmmainopc.h"
#include "opc/koraopcmodule.h"
#include "opc/opcglobals.h"
#include "opc/opcsim.h"
#include "platform/clock.h"
#include "platform/vb.h"
#include "platform/wait.h"
#include "settings/general.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <string>
#include <cstdio>
#include <sys/resource.h>

namespace {

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(2, atoi(argv[1])) : 10;

    gDelimiter = QStringLiteral(" ");
    gTerminator = QStringLiteral("\r");
    OpcSim::Config cfg;
    OpcSim::ServerConfig s;
    s.progId = QStringLiteral("Bench.Sim.1");
    for (int k = 1; k <= 64; ++k) {
        OpcSim::ItemConfig it;
        it.id = QStringLiteral("Rig.Tag%1").arg(k);
        it.generator = QStringLiteral("sine");
        it.a = 100;
        it.b = 50;
        it.c = 5 + k;
        it.low = 0;
        it.high = 200;
        s.items << it;
    }
    cfg.servers << s;
    auto net = std::make_shared<OpcSim::SimNetwork>(cfg);
    OpcDa::InstallFactory(net);

    OPCServerSettings stored;
    stored.ServerName = s.progId;
    stored.Groups.ReDim(1, 1);
    stored.Groups[1].GroupName = QStringLiteral("G");
    stored.Groups[1].GroupUpdateRate = 100;
    stored.Groups[1].ItemNames.ReDim(1, 64);
    for (int k = 1; k <= 64; ++k)
        stored.Groups[1].ItemNames[k] = s.items[k - 1].id;
    gOPCSettings.ReDim(1, 1);
    gOPCSettings[1] = stored;
    KORAOPCModule::SaveOPCSettings();

    // The client window on the 64 items, then the link beside it (the worst case: both at once).
    QPointer<frmMainOPC> w = frmMainOPC::Show(nullptr);
    QTreeWidgetItem *groupNode = w->tvTreeView->topLevelItem(0)->child(0);
    w->tvTreeView->setCurrentItem(groupNode);
    w->treeMouseUp(groupNode, Qt::LeftButton);
    KORAOPCModule::ConnectOPCAcquisition();
    std::printf("connections: %d (link %d + window 1), items shown: %d\n", net->liveConnections(), gOPCItemForms.UBound(),
                w->lvListView->topLevelItemCount());

    const auto fail = [&](const std::string &why) {
        delete w.data();
        Opc::resetGlobals();
        return checked::Fail(why);
    };
    // Checked before timing: the 64 items on connections of their own beside the window's, the
    // window listing them, and a value of each reaching the link.
    if (gOPCItemForms.UBound() != 64 || net->liveConnections() != 65)
        return fail("the link has " + std::to_string(gOPCItemForms.UBound()) + " items and the server " +
                             std::to_string(net->liveConnections()) + " connections, not 64 and 65");
    if (w->lvListView->topLevelItemCount() != 64)
        return fail("the client window lists " + std::to_string(w->lvListView->topLevelItemCount()) + " items, not 64");
    const auto valueFault = [] {
        for (int k = 1; k <= gOPCItemForms.UBound(); ++k) {
            bool ok = false;
            const double v = gOPCItemForms[k]->strOPCdata.trimmed().toDouble(&ok);
            if (!ok || v < 0 || v > 200)
                return "item " + std::to_string(k) + " gives \"" + gOPCItemForms[k]->strOPCdata.toStdString() + "\"";
        }
        return std::string();
    };
    Wait::Until([&] { return valueFault().empty(); }, 10000);
    if (const std::string fault = valueFault(); !fault.empty())
        return fail("no value of every item reached the link in 10 s: " + fault);

    // The record builder, once a second, and the change whose delay is measured: item 32 jumps
    // to a value no generator gives, and the delay runs until a record carries it.
    QString record;
    QElapsedTimer changeClock;
    QList<double> delays;
    int marker = 0;
    QString wanted;
    QTimer builder;
    builder.setInterval(1000);
    QObject::connect(&builder, &QTimer::timeout, [&] {
        record = vb::TimeText(Clock::Now());
        for (int k = 1; k <= gOPCItemForms.UBound(); ++k)
            record += gOPCItemForms[k]->strOPCdata;
        record += gTerminator;
        if (qEnvironmentVariableIsSet("BENCH_OPC_TRACE"))
            std::printf("%s\n", qPrintable(record.left(100)));
        if (!wanted.isEmpty() && record.contains(wanted)) {
            delays << double(changeClock.nsecsElapsed()) / 1e6;
            wanted.clear();
        }
    });
    QTimer changer;
    changer.setInterval(1370); // out of step with the builder
    QObject::connect(&changer, &QTimer::timeout, [&] {
        if (!wanted.isEmpty())
            return;
        ++marker;
        const double v = 1000 + marker;
        net->setValue(s.progId, QStringLiteral("Rig.Tag32"), v);
        wanted = QStringLiteral(" ") + vb::CStr(v) + QStringLiteral(" ");
        changeClock.start();
    });
    builder.start();
    changer.start();

    const double cpu0 = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    app.exec();
    const double cpu = cpuSeconds() - cpu0;
    const double elapsed = double(wall.elapsed()) / 1000.0;

    // The timed run counts only when the changes it times reached the records.
    if (delays.isEmpty())
        return fail("no change of item 32 reached a record in " + std::to_string(seconds) + " s");
    std::sort(delays.begin(), delays.end());
    std::printf("run: %.1f s, CPU %.1f ms per second (%.1f %% of one core)\n", elapsed, cpu * 1000 / elapsed, cpu * 100 / elapsed);
    std::printf("change to record: %lld changes, median %.0f ms, worst %.0f ms\n", static_cast<long long>(delays.size()),
                    delays[delays.size() / 2], delays.last());
    std::printf("last record: %d characters: %s\n", int(record.size()), qPrintable(record.left(120)));
    std::fflush(stdout);
    delete w.data();
    Opc::resetGlobals();
    return 0;
}
