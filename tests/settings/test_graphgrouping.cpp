// Grouping the display entries into graph slots, and recreating the windows from the slots.

#include "platform/vb.h"
#include "settings/general.h"
#include "settings/graphgrouping.h"
#include "testsupport.h"

#include <map>
#include <stdexcept>
#include <vector>

using testing_kora::KoraTest;

namespace {

// One row of test input. setEntries copies it into the display parameter numbered one above its
// list position, so the first row becomes entry 1.
struct Entry {
    std::int16_t formIndex;
    bool visible;
};

// Each test writes display entries, runs a grouping and reads the slots back through slotsInUse
// and curves. Tests that rebuild also install the hooks, so no real window is needed and the calls
// can be compared as text in log.
class GraphGroupingTest : public KoraTest {
protected:
    // Only as many entries as the list holds are written, and their names are left alone; entries
    // beyond it keep whatever they had.
    static void setEntries(const std::vector<Entry> &entries)
    {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            gDisplayParameters[int(i) + 1].FormIndex = entries[i].formIndex;
            gDisplayParameters[int(i) + 1].GraphVisible = entries[i].visible;
        }
    }
    static std::vector<int> slotsInUse()
    {
        std::vector<int> v;
        for (int k = 1; k <= gGraphFormCount; ++k)
            v.push_back(gGraphFormIndex[k]);
        return v;
    }
    // The numbers returned are 1-based entry numbers in curve order. gGraphParams takes the curve
    // first and the slot second.
    static std::vector<int> curves(int slot)
    {
        std::vector<int> v;
        for (int c = 1; c <= gNumberOfCurves[slot]; ++c)
            v.push_back(gGraphParams(c, slot));
        return v;
    }
    // Hooks that stand in for the graph windows and log what was done to which slot.
    void installRecordingHooks()
    {
        GraphWindows::Hooks h;
        // The hooks capture this, so they must not be called once the fixture is gone. Clearing
        // the loaded flag here is what stops the next rebuild from unloading the same slot again.
        h.unloadWindow = [this](int slot) {
            log.push_back("unload " + std::to_string(slot));
            gGraphFormLoaded[slot] = 0;
        };
        h.createWindow = [this](int slot) {
            // Throwing before the log line and the flag means a failed slot leaves no trace in
            // either.
            if (slot == failingSlot)
                throw vb::VbError(vb::ErrObjectNotSet, QString());
            log.push_back("create " + std::to_string(slot));
            gGraphFormLoaded[slot] = -1;
        };
        GraphWindows::Install(std::move(h));
    }
    std::vector<std::string> log;
    // 0 makes no window fail, because FormIndex 0 is never given a slot.
    int failingSlot = 0;
};

TEST_F(GraphGroupingTest, GroupsVisibleEntriesBySlotInOrderOfFirstAppearance)
{
    const struct {
        const char *what;
        std::vector<Entry> entries;
        std::vector<int> inUse;
        // A slot listed with an empty list must end with a curve count of 0, which shows that the
        // 7 set before grouping was cleared.
        std::map<int, std::vector<int>> curvesBySlot;
    } cases[] = {
        {"two slots, one shared", {{2, true}, {5, true}, {2, true}}, {2, 5}, {{2, {1, 3}}, {5, {2}}}},
        {"hidden entry takes no curve", {{4, false}, {4, true}}, {4}, {{4, {2}}}},
        {"FormIndex 0 is on no graph", {{0, true}, {0, false}, {1, true}}, {1}, {{1, {3}}}},
        {"nothing visible", {{1, false}, {2, false}}, {}, {{1, {}}, {2, {}}}},
        {"count 0", {}, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        General::resetGlobals();
        // A stale count from an earlier grouping must not survive.
        gNumberOfCurves[1] = gNumberOfCurves[2] = 7;
        setEntries(c.entries);
        General::GroupGraphParameters(std::int16_t(c.entries.size()));
        EXPECT_EQ(slotsInUse(), c.inUse);
        for (const auto &[slot, list] : c.curvesBySlot)
            EXPECT_EQ(curves(slot), list) << "slot " << slot;
        // Positions past the count must read 0, up to the last possible slot.
        for (int k = gGraphFormCount + 1; k <= kMaxGraphSlots; ++k)
            EXPECT_EQ(gGraphFormIndex[k], 0);
    }
}

TEST_F(GraphGroupingTest, OutOfRangeSlotOrCountIsAnError)
{
    setEntries({{1, true}, {65, true}});
    try {
        General::GroupGraphParameters(2);
        ADD_FAILURE() << "FormIndex 65 accepted";
    } catch (const vb::VbError &e) {
        // ADD_FAILURE does not throw, so this handler sees only errors raised by the grouping
        // call.
        EXPECT_EQ(e.number(), vb::ErrSubscript);
    }
    try {
        General::GroupGraphParameters(65);
        ADD_FAILURE() << "count 65 accepted";
    } catch (const vb::VbError &e) {
        EXPECT_EQ(e.number(), vb::ErrSubscript);
    }
}

TEST_F(GraphGroupingTest, RebuildUnloadsEveryWindowThenCreatesOnePerSlotInOrder)
{
    installRecordingHooks();
    // Slot 7 is marked before slot 2, yet the log expects 2 first: unloading goes by slot number,
    // while creation follows the grouping order, 5 then 2.
    gGraphFormLoaded[7] = -1;
    gGraphFormLoaded[2] = -1;
    // Two entries share slot 5, which must still give a single window.
    setEntries({{5, true}, {2, true}, {5, true}});
    General::GroupGraphParameters(3);
    General::RebuildGraphForms();
    EXPECT_EQ(log, (std::vector<std::string>{"unload 2", "unload 7", "create 5", "create 2"}));

    // A window the operator closed comes back at the next rebuild without regrouping.
    log.clear();
    gGraphFormLoaded[2] = 0;
    General::RebuildGraphForms();
    // Slot 2 is flagged as not loaded, so only 5 is unloaded, but both are created again.
    EXPECT_EQ(log, (std::vector<std::string>{"unload 5", "create 5", "create 2"}));

    // count 0: every window goes and none is created.
    log.clear();
    General::GroupGraphParameters(0);
    General::RebuildGraphForms();
    EXPECT_EQ(log, (std::vector<std::string>{"unload 2", "unload 5"}));
}

TEST_F(GraphGroupingTest, RebuildGoesOnAfterAFailingWindow)
{
    installRecordingHooks();
    failingSlot = 1;
    setEntries({{1, true}, {3, true}});
    General::GroupGraphParameters(2);
    General::RebuildGraphForms();
    // Slot 1 throws and logs nothing, slot 3 is still created, and the error must not reach the
    // operator as a dialog.
    EXPECT_EQ(log, (std::vector<std::string>{"create 3"}));
    EXPECT_TRUE(dialogs->shown().empty());
}

TEST_F(GraphGroupingTest, ShowAllAndHideBlankSetVisibilityByTheExactNameThenRebuildWithoutRegrouping)
{
    installRecordingHooks();
    const struct {
        const char *what;
        bool showAll;
        std::vector<std::pair<const char *, bool>> before; // name, GraphVisible
        // Matching is by whole name and case: "blank" and "BLANK pressure" count as ordinary
        // names. Showing all turns hidden ordinary entries on, whereas hiding blanks leaves a
        // hidden "Depth" hidden.
        std::vector<bool> after;
    } cases[] = {
        {"show all: only the exact name is blank", true,
         {{"BLANK", true}, {"blank", false}, {"BLANK pressure", false}, {"Depth", false}}, {false, true, true, true}},
        {"hide blank: the others keep theirs", false,
         {{"BLANK", true}, {"Depth", false}, {"Torque", true}, {"blank", true}}, {false, false, true, true}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        // Slot 1 is in use from an earlier grouping; the entries now name slot 9.
        setEntries({{1, true}});
        General::GroupGraphParameters(1);
        for (std::size_t i = 0; i < c.before.size(); ++i) {
            gDisplayParameters[int(i) + 1].name = QString::fromLatin1(c.before[i].first);
            gDisplayParameters[int(i) + 1].GraphVisible = c.before[i].second;
            gDisplayParameters[int(i) + 1].FormIndex = 9;
        }
        const auto count = std::int16_t(c.before.size());
        if (c.showAll)
            General::ShowAllGraphs(count);
        else
            General::HideBlankGraphs(count);
        for (std::size_t i = 0; i < c.after.size(); ++i)
            EXPECT_EQ(gDisplayParameters[int(i) + 1].GraphVisible, c.after[i]) << i + 1;
        // The windows come from the grouping as it was: slot 1, not 9.
        EXPECT_EQ(slotsInUse(), std::vector<int>{1});
        // Only the last log line is compared, because in the second case slot 1 is still loaded
        // from the first and "unload 1" comes before it.
        EXPECT_EQ(log.back(), "create 1");
    }
}

TEST_F(GraphGroupingTest, ShowAllWithACountAbove64IsAnError)
{
    // Both functions share one signature, so a list of pointers can run the same check on each.
    for (auto run : {&General::ShowAllGraphs, &General::HideBlankGraphs}) {
        try {
            run(65);
            ADD_FAILURE() << "count 65 accepted";
        } catch (const vb::VbError &e) {
            EXPECT_EQ(e.number(), vb::ErrSubscript);
        }
    }
}

} // namespace
