#pragma once
// Puts the summary report windows into the main window's command table and hooks the live
// window's refresh to the graph windows' comment boxes.

class MainForm;

namespace SummaryWindows {

void Install(MainForm &form);

} // namespace SummaryWindows
