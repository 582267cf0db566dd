#pragma once
// The outward link of the wellsite transfer format in the main window: the link fed by every
// reading, its entry in the Edit Settings menu and its text in the status bar.

class MainForm;

namespace WitsOut {

class Link;

// Makes the link (owned by the form), installs it as the readings' outlet and opens it with the
// settings once the window has loaded them.
Link &Install(MainForm &form);

} // namespace WitsOut
