#include "errortrap.h"

#include "dialogs.h"
#include "vb.h"

namespace ErrorTrap {

QString Describe(std::exception_ptr e)
{
    try {
        std::rethrow_exception(e);
    } catch (const vb::VbError &err) {
        return err.description();
    } catch (const std::exception &err) {
        return QString::fromLocal8Bit(err.what());
    } catch (...) {
        return vb::ErrorText(0);
    }
}

int Report(const QString &caption, const QString &procedure, std::exception_ptr e)
{
    return Dialogs::MsgBox(Describe(e), Dialogs::vbRetryCancel | Dialogs::vbCritical, caption + QStringLiteral(" - ") + procedure);
}


bool RunTitled(const QString &title, const std::vector<Step> &steps)
{
    for (const Step &step : steps) {
        try {
            step();
        } catch (...) {
            if (Dialogs::MsgBox(Describe(std::current_exception()), Dialogs::vbRetryCancel | Dialogs::vbCritical, title) !=
                Dialogs::vbRetry)
                return false;
        }
    }
    return true;
}

bool Run(const QString &caption, const QString &procedure, const std::vector<Step> &steps)
{
    return RunTitled(caption + QStringLiteral(" - ") + procedure, steps);
}

} // namespace ErrorTrap
