#pragma once
// Survey files (.d15, read and written) and well files (.dt5, read), and the file dialog with the
// name tests that the editor and the report use.

#include <QString>
#include <cstdint>

namespace Frontend {

// A window's file dialog: the filter and title the caller sets, and the name it shows and leaves.
struct CommonDialog {
    QString title;
    QString filter; // "Survey Files (*.d15) |*.d15|..."
    QString initialDir;
    QString fileName; // the last accepted name; the next showing starts from it
};

enum class FileDialogKind { Open, Save };

// Shows the dialog until a name passes the tests or the user cancels; true with the accepted
// (possibly rebuilt) name in dialog.fileName. Extensions are given without the dot, "*" for any,
// empty for no alternative, and compare in any case. The name keeps the case typed; one without
// the default extension gets it as the dialog's filter lists it ("*.d15": ".d15"). Open finds
// its file: where no file has that exact name but one differing only in case exists, the dialog
// takes that file's own name.
bool ShowFileDialog(CommonDialog &dialog, const QString &defaultExtension, const QString &alternative1,
                    const QString &alternative2, FileDialogKind kind);

// What a reader took: false when nothing (no such file, Cancel in the reader's box, no station
// that can be read); else the lines it left out after Retry in its box.
struct FileReading {
    bool taken = false;
    std::int32_t linesLeftOut = 0;
    explicit operator bool() const { return taken; }
};

// gSurveyFileName into the stations, gD15UnitSystem and gGridStationCount: one station a line
// (depth, inclination, azimuth), fields separated by commas, TABs or ";" (then a comma is a
// decimal comma).
FileReading ReadSurveyFile();
// gWellFileName into the stations (five values a line, the first may share the count's line)
// and gDT5UnitSystem.
FileReading ReadWellFile();
// The stations a survey file's first line announces; 0 when it announces none or cannot be read.
std::int32_t StationsInSurveyFile(const QString &path);
// Stations 1..gStationCount and gD15UnitSystem to gSurveyFileName; failures go to the caller.
void WriteSurveyFile();

// One number as the survey file writes it: a blank or "-", the shortest form without a leading
// 0 ("-.25"), and a trailing blank.
QString PrintForm(double value);

} // namespace Frontend
