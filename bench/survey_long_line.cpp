// One survey file read with Frontend::ReadSurveyFile, without windows (the reader's box is
// written to the log and answered as closed): run under /usr/bin/time -v to see the reader's peak
// memory on a file such as one whose station line is 128 MiB long.
//   survey_long_line file.d15
// Prints the stations taken.

#include "survey/frontend.h"
#include "survey/surveyfiles.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: survey_long_line file.d15\n");
        return 2;
    }
    gSurveyFileName = QString::fromLocal8Bit(argv[1]);
    const Frontend::FileReading read = Frontend::ReadSurveyFile();
    std::printf("taken %d, stations %d\n", int(read.taken), int(gStationCount));
    return 0;
}
