/*
 * Tests derive from the fixture here, call build() to fill the global parameter and formula
 * tables, and then inspect the result through window() and loadedSlots(). Nearly all state is
 * global, so SetUp sets the live-page settings again for each test, and TearDown resets the
 * globals once the main window is gone. build() can be called more than once in a test, since it
 * sets the counts and entries afresh and rebuilds the windows from them.
 */
#pragma once
// A main window with the graph windows' hooks installed and the page settings at their defaults;
// curves are given by name and slot and their windows built as the grouping does.

#include "graph/graphformnew.h"
#include "mainwindow/mainform.h"
#include "platform/settingsstore.h"
#include "settings/formulaparameters.h"
#include "settings/general.h"
#include "settings/graphgrouping.h"
#include "settings/readingtimes.h"
#include "testsupport.h"

#include <memory>
#include <utility>
#include <vector>

namespace testing_kora {

// The name is a bare pointer, read as UTF-8 while build() runs, so names made at run time must be
// kept alive until then.
struct Curve {
    const char *name;
    std::int16_t slot;
    const char *format = "#0.00";
};

class GraphWindowFixture : public KoraTest {
protected:
    void SetUp() override
    {
        KoraTest::SetUp();
        SettingsStore::SaveSetting(QStringLiteral("KORA2"), QStringLiteral("Protocol"), QStringLiteral("SerialData"),
                                   QStringLiteral("sent when requested"));
        form = std::make_unique<MainForm>();
        ASSERT_TRUE(form->MDIForm_Load());
        form->resize(1280, 800);
        form->show();
        GraphFormNew::InstallHooks();
        gMaximumTime = QStringLiteral("3600");
        gPixelsLength = QStringLiteral("120");
        gPixelDivide = QStringLiteral("15");
        gFontSize = 10;
        gLiveMode = true;
        // One second as a fraction of a day; it must agree with gSampleSeconds.
        gSampleDays = 1.0 / 86400;
        gSampleSeconds = 1;
    }
    void TearDown() override
    {
        if (form) {
            dialogs->allowAnyMsgBox(Dialogs::vbYes);
            form.reset();
        }
        dbase::resetGlobals(); // the data file closed before its folder goes
        KoraTest::TearDown();
    }

    // Measured parameters 1..n on the given slots, grouped and their windows built; formulas
    // after them as display entries n + 1 ...
    void build(const std::vector<Curve> &curves, const std::vector<std::pair<Curve, QString>> &formulas = {})
    {
        gNumberOfParameters = std::int16_t(curves.size());
        // Writes the display entry and returns the same definition, so the copy stored in the
        // measured or formula table starts out equal to it.
        const auto define = [](int i, const Curve &c) {
            ParameterDefinition p;
            p.name = QString::fromUtf8(c.name);
            p.units = QStringLiteral("m");
            p.min = 0;
            p.max = 100;
            p.color = 0xFF;
            p.format = QString::fromLatin1(c.format);
            p.FormIndex = c.slot;
            p.GraphVisible = true;
            p.Wrapping = true;
            gDisplayParameters[i] = p;
            return p;
        };
        for (std::size_t i = 0; i < curves.size(); ++i)
            gParameters[int(i) + 1] = define(int(i) + 1, curves[i]);
        gNumberOfFormulae = std::int16_t(formulas.size());
        gFormulae.ReDim(0, gNumberOfFormulae);
        gFormulaParameters.ReDim(0, gNumberOfFormulae);
        for (std::size_t k = 0; k < formulas.size(); ++k) {
            gFormulae[int(k) + 1] = formulas[k].second;
            // Formulas follow the measured parameters in the display table: with two measured, the
            // first formula is gFormulaParameters[1] and display entry 3.
            gFormulaParameters[int(k) + 1] = define(gNumberOfParameters + int(k) + 1, formulas[k].first);
            gFormulaParameters[int(k) + 1].resetStatistics();
        }
        gDisplayParameterCount = std::int16_t(gNumberOfParameters + gNumberOfFormulae);
        General::GroupGraphParameters(gDisplayParameterCount);
        General::RebuildGraphForms();
    }

    GraphFormNew *window(int slot) const { return gGraphForms[slot]; }
    std::vector<int> loadedSlots() const
    {
        std::vector<int> v;
        // Slots count from 1 and come out ascending, so tests can compare with plain lists.
        for (int s = 1; s <= kMaxGraphSlots; ++s)
            if (gGraphFormLoaded[s] != 0 && window(s))
                v.push_back(s);
        return v;
    }

    std::unique_ptr<MainForm> form;
};

} // namespace testing_kora
