/*
 * Holds one form loader in a function-local static and passes windows to it; without one,
 * LoadFormData does nothing.
 */
#include "formtexts.h"

namespace FormTexts {

namespace {
Loader &current()
{
    static Loader l;
    return l;
}
} // namespace

void setLoader(Loader loader) { current() = std::move(loader); }

void LoadFormData(QWidget *form)
{
    if (current())
        current()(form);
}

} // namespace FormTexts
