// The board driver in a program without windows: built with the drivers' logic alone, it must
// link and run with Qt Core. A dump without a port is refused before any progress is reported.

#include "drivers/cadc12ncom.h"
#include "platform/vb.h"
#include "settings/general.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    General::resetGlobals();
    CAdc12nCom driver;
    int reports = 0;
    CAdc12nCom::DumpProgress progress;
    progress.begin = [&](float) { ++reports; };
    progress.end = [&] { ++reports; };
    driver.SetProgress(progress);
    try {
        driver.GetChannelsData();
    } catch (const vb::VbError &e) {
        if (e.number() == CAdc12nCom::kBoardErrorBase + 5 && reports == 0)
            return 0;
        std::fprintf(stderr, "unexpected error %d: %s (%d reports)\n", e.number(), qPrintable(e.description()), reports);
        return 1;
    }
    std::fprintf(stderr, "a dump without a port was not refused\n");
    return 1;
}
