#pragma once
// Shared set-up of the data-file tests: a temp folder for files, clean globals, a fixed clock,
// and parameters made from a list of names.

#include "datafile/dbase.h"
#include "datafile/incparams.h"
#include "datafile/twips.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "settings/general.h"
#include "testsupport.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

namespace testing_kora {

class DataFileTest : public KoraTest {
protected:
    void SetUp() override
    {
        KoraTest::SetUp();
        dbase::Install(dbase::DialogHooks());
        Clock::setNow(vb::DateSerial(2024, 3, 5) + vb::TimeSerial(10, 20, 30));
    }
    void TearDown() override
    {
        // The data file closed before its temp folder goes.
        dbase::resetGlobals();
        KoraTest::TearDown();
    }

    QString file(const QString &name) const { return dir.filePath(name); }

    // Device parameters 1..n of the display table named as given.
    static void setParameters(const QStringList &names)
    {
        gNumberOfParameters = std::int16_t(names.size());
        for (int j = 1; j <= names.size(); ++j) {
            ParameterDefinition p;
            p.name = names[j - 1];
            p.units = QStringLiteral("u%1").arg(j);
            p.min = j;
            p.max = 100 * j;
            p.format = QStringLiteral("#0.00");
            p.FormIndex = std::int16_t(1 + (j - 1) / 4);
            p.color = 1000 + j;
            p.GraphVisible = true;
            gDisplayParameters[j] = p;
        }
    }

    // Answers the summary-parameter dialog of a file creation: `edit` may change it, then Close.
    void answerSummaryDialog(std::function<void(dbase::frmIncParamInSum &)> edit = {})
    {
        dialogs->answerModal([edit](QDialog &d) {
            auto &dlg = dynamic_cast<dbase::frmIncParamInSum &>(d);
            if (edit)
                edit(dlg);
            dlg.cmdClose->click();
            return int(QDialog::Accepted);
        });
    }

    // Creates a data file with the summary dialog closed as it opens.
    void createFile(const QString &path, std::function<void(dbase::frmIncParamInSum &)> edit = {})
    {
        answerSummaryDialog(std::move(edit));
        dbase::CreateDataFile(path);
    }

    // A second connection to look at a file as it is on disk.
    static std::unique_ptr<db::Connection> inspect(const QString &path)
    {
        auto con = std::make_unique<db::Connection>();
        con->open(path, db::OpenMode::ReadOnly);
        return con;
    }

    static QByteArray contents(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir;
};

} // namespace testing_kora
