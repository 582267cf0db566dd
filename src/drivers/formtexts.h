#pragma once
// Every window translates its own texts when it loads, through the one window translator the
// main window keeps. Until a translator is registered the windows keep their English texts.

#include <functional>

class QWidget;

namespace FormTexts {

using Loader = std::function<void(QWidget *form)>;
void setLoader(Loader loader);
void LoadFormData(QWidget *form);

} // namespace FormTexts
