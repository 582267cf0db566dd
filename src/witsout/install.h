#pragma once
// The outward link of the wellsite transfer format in the main window: the link fed by every
// reading, its entry in the Edit Settings menu and its text in the status bar.

class MainForm;
class QLabel;

namespace WitsOut {

class Link;
struct Status;

// Shows the link's state on its status-bar panel: the short text, the whole one and the counts in
// its tool tip; hidden when off.
void ShowStatus(QLabel *label, const Status &status);

// Makes the link (owned by the form), installs it as the readings' outlet and opens it with the
// settings once the window has loaded them.
Link &Install(MainForm &form);

} // namespace WitsOut
