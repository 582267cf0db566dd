// The File menu's "Record Data To...": the operator names the file the readings go into. A new
// name is taken as typed; an existing one offers a numbered new file beside it or, when the file
// fits the current parameters, appending to it.

#include "mainform.h"

#include "acquisition/readingprocessor.h"
#include "recordfile.h"

#include "acquisition/readingstate.h"
#include "datafile/fileexist.h"
#include "datafile/recordinghold.h"
#include "platform/dialogs.h"
#include "platform/errortrap.h"
#include "settings/general.h"
#include "settings/translation.h"

#include <QFileInfo>
#include <QLabel>

void MainForm::mnuFileRecord_Click()
{
    QString picked;
    // Decided in this call only: an answer given to the dialog in an earlier call never counts.
    QString result;
    bool ask = false;
    bool ended = false;
    const auto unlessEnded = [&ended](std::function<void()> body) {
        return [&ended, body = std::move(body)] {
            if (!ended)
                body();
        };
    };
    ErrorTrap::RunTitled(getmsg(QStringLiteral("Record to ... error"), 458), {
        unlessEnded([&] {
            Dialogs::FileRequest req;
            req.filter = getmsg(QStringLiteral("Data files (*.mdb)|*.mdb"), 453);
            req.initialDir = gLastDir;
            // An existing file is this command's own question.
            req.confirmOverwrite = false;
            picked = Dialogs::GetSaveFileName(req);
            // Until this call has its answer no earlier name stands: a failed step leaves none.
            gRecordFile.clear();
            ended = picked.isEmpty();
        }),
        unlessEnded([&] {
            if (!General::FileExists(picked)) {
                result = picked;
                return;
            }
            gRecordFileCounter = 0;
            const RecordFile::Offer offer = RecordFile::ForExisting(picked);
            gRecordFileBase = offer.base;
            gNumberedRecordFile = offer.numbered;
            gChosenRecordFile = offer.chosen;
            // The picked file is no data file: the numbered name is a free one, so nothing
            // recorded before is appended to unasked.
            if (!General::FileExists(gChosenRecordFile))
                result = gNumberedRecordFile;
            else
                ask = true;
        }),
        unlessEnded([&] {
            if (!ask)
                return;
            const QString chosen = gChosenRecordFile;
            // A file another program records into is only read here: appending is not offered,
            // and the line says who holds it.
            const QString holder = dbase::HolderElsewhere(chosen);
            const bool fits = holder.isEmpty() && dbase::DataFileMatches(chosen);
            if (!holder.isEmpty())
                gChosenRecordFile = getmsg(QStringLiteral("The file [%1] is being recorded by %2"), 29005).arg(chosen, holder);
            else if (!fits)
                gChosenRecordFile = dbase::frmFileExist::NotCompatibleText(chosen);
            gFileExistChoice = -1;
            {
                dbase::frmFileExist dlg(fits, this);
                try {
                    Dialogs::ShowModal(dlg);
                } catch (...) {
                    gChosenRecordFile = chosen;
                    throw;
                }
            }
            gChosenRecordFile = chosen;
            if (gFileExistChoice == 0)
                result = gNumberedRecordFile;
            else if (gFileExistChoice == 1 && fits)
                result = chosen;
        }),
        unlessEnded([&] {
            // No name came out of this call (the dialog was closed without a button, or a step
            // failed): nothing is armed.
            gRecordFile = result;
            if (result.isEmpty())
                ended = true;
        }),
        unlessEnded([&] { gLastDir = QFileInfo(picked).absolutePath(); }),
        unlessEnded([&] { panel(2)->setText(getmsg(QStringLiteral("Current File: "), 386) + gRecordFile); }),
        unlessEnded([&] {
            Acquisition::RecordingBegins();
            SaveData = true;
        }),
        unlessEnded([&] { setOn(QStringLiteral("mnuToolsLiveSurvey"), true); }),
    });
}
