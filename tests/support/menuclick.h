#pragma once
// Chooses a menu entry as a user does: a click on the menu's title in the menu bar, then a click
// on the entry in the menu that opens. Tests using it link Qt6::Test.

#include "platform/wait.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

namespace testing_kora {

inline void ClickMenuEntry(QMenuBar *bar, QMenu *menu, QAction *entry)
{
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(entry, nullptr);
    const QRect title = bar->actionGeometry(menu->menuAction());
    ASSERT_TRUE(title.isValid()) << menu->title().toStdString() << " is not on the bar";
    QTest::mouseClick(bar, Qt::LeftButton, {}, title.center());
    ASSERT_TRUE(Wait::Until([&] { return menu->isVisible(); }, 2000)) << menu->title().toStdString() << " did not open";
    const QRect place = menu->actionGeometry(entry);
    ASSERT_TRUE(place.isValid() && entry->isVisible()) << entry->text().toStdString() << " is not in the menu";
    ASSERT_TRUE(entry->isEnabled()) << entry->text().toStdString() << " is off";
    QTest::mouseClick(menu, Qt::LeftButton, {}, place.center());
    EXPECT_TRUE(Wait::Until([&] { return !menu->isVisible(); }, 2000)) << menu->title().toStdString() << " stayed open";
}

} // namespace testing_kora
