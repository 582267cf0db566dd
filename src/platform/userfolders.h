#pragma once
// The program's folders of the user beside its settings (SettingsStore::StoreFolder), as the XDG
// base directories name them.

#include <QString>

namespace UserFolders {

// What the program can make again at any time: $XDG_CACHE_HOME/kora (default ~/.cache/kora).
QString Cache();
// What it keeps between runs that is no setting and no data file: $XDG_STATE_HOME/kora (default
// ~/.local/state/kora).
QString State();

} // namespace UserFolders
