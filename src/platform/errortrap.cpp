#include "errortrap.h"

#include "dialogs.h"
#include "messages.h"
#include "vb.h"

namespace ErrorTrap {

QString Shown(const QString &description)
{
    static const struct {
        int number, message;
    } standard[] = {{vb::ErrInvalidCall, 24400},  {vb::ErrOverflow, 24401},        {vb::ErrSubscript, 24402},
                    {vb::ErrDivisionByZero, 24403}, {vb::ErrTypeMismatch, 24404},  {vb::ErrFileNotFound, 24405},
                    {vb::ErrPathNotFound, 24406},  {vb::ErrObjectNotSet, 24407},   {vb::ErrInvalidUseOfNull, 24408},
                    {vb::ErrObjectLoaded, 24409},  {0, 24410}};
    for (const auto &s : standard)
        if (description == vb::ErrorText(s.number))
            return Messages::text(description, s.message);
    return description;
}

QString Describe(std::exception_ptr e)
{
    try {
        std::rethrow_exception(e);
    } catch (const vb::VbError &err) {
        return Shown(err.description());
    } catch (const std::exception &err) {
        return QString::fromLocal8Bit(err.what());
    } catch (...) {
        return Shown(vb::ErrorText(0));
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

bool Retried(const QString &caption, const QString &procedure)
{
    return Dialogs::MsgBox(Describe(std::current_exception()), Dialogs::vbRetryCancel | Dialogs::vbCritical,
                           caption + QStringLiteral(" - ") + procedure) == Dialogs::vbRetry;
}

bool Run(const QString &caption, const QString &procedure, const std::vector<Step> &steps)
{
    return RunTitled(caption + QStringLiteral(" - ") + procedure, steps);
}

} // namespace ErrorTrap
