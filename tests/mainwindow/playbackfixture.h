#pragma once
// The main window loaded for playing data files back into real graph windows: the settings
// folder is the current folder, the program's clock stands at 10:20:30 on 5 Mar 2024, and the
// files are written as recording writes them.

#include "datafile/dbase.h"
#include "datafile/incparams.h"
#include "folderformfixture.h"
#include "graph/graphformnew.h"
#include "mainwindow/mainform.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "platform/settingsstore.h"
#include "platform/vb.h"
#include "settings/general.h"
#include "testsupport.h"

#include <QDir>
#include <QPushButton>

#include <memory>
#include <vector>

namespace testing_kora {

// One logData row: date, time and the stored values (a null QVariant stores NULL).
struct Row {
    QString date, time;
    QVariantList values;
};

struct FileParameter {
    QString name;
    int slot;
};

class PlaybackFixture : public FolderFormTest {
protected:
    void SetUp() override
    {
        FolderFormTest::SetUp();
        SettingsStore::SaveSetting(kSettingsApp, QStringLiteral("Protocol"), QStringLiteral("SerialData"),
                                   ProtocolName::SentWhenRequested);
        form = std::make_unique<MainForm>();
        ASSERT_TRUE(form->MDIForm_Load());
        GraphFormNew::InstallHooks();
    }

    // A data file as recording makes it: logData, GraphSettings (one row per parameter) and
    // SummaryReport; withLog false leaves logData out.
    QString makeFile(const QString &name, const std::vector<FileParameter> &params, const std::vector<Row> &rows, bool withLog = true)
    {
        const QString path = QDir(config->path()).filePath(name);
        db::Connection con;
        con.open(path, db::OpenMode::Create);
        QStringList cols = {QStringLiteral("\"ID\" INTEGER PRIMARY KEY AUTOINCREMENT"), QStringLiteral("\"Date\" TEXT"),
                            QStringLiteral("\"Time\" TEXT")};
        for (const FileParameter &p : params)
            cols << db::quoteIdentifier(p.name) + QStringLiteral(" REAL");
        if (withLog)
            con.exec(QStringLiteral("CREATE TABLE logData (") + cols.join(QStringLiteral(", ")) + QLatin1Char(')'));
        con.exec(QStringLiteral("CREATE TABLE GraphSettings (ParameterName TEXT, units TEXT, Minimum REAL, Maximum REAL, "
                                "NumberFormat TEXT, GraphNumber INTEGER, CurveColor INTEGER)"));
        con.exec(QStringLiteral("CREATE TABLE SummaryReport (\"Date\" TEXT, \"Time\" TEXT, \"Comments\" TEXT)"));
        for (const FileParameter &p : params)
            con.execute(QStringLiteral("INSERT INTO GraphSettings VALUES (?, 'm', 0, 100, '#0.00', ?, 255)"), {p.name, p.slot});
        for (const Row &r : rows) {
            QStringList marks(params.size(), QStringLiteral("?"));
            QVariantList values = {r.date, r.time};
            values += r.values;
            con.execute(QStringLiteral("INSERT INTO logData VALUES (NULL, ?, ?") + (marks.isEmpty() ? QString() : QStringLiteral(", ")) +
                            marks.join(QStringLiteral(", ")) + QLatin1Char(')'),
                        values);
        }
        return path;
    }

    // The PlayBack command on the file, the parameter choice closed as it opens; then the
    // message boxes are answered in turn.
    void open(const QString &path, const std::vector<int> &answers = {})
    {
        dialogs->answerOpen(path);
        dialogs->answerModal([](QDialog &d) {
            dynamic_cast<dbase::frmIncParams &>(d).cmdClose->click();
            return int(QDialog::Accepted);
        });
        for (int a : answers)
            dialogs->answerMsgBox(a);
        form->Toolbar1_ButtonClick(QStringLiteral("PlayBack"));
    }
};

} // namespace testing_kora
