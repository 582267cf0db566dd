/*
 * Runs steps in order and turns whatever one throws into a text and a question: go on or leave.
 * Run and Retried build the title and end in goesOn, which describes the exception in flight and
 * asks through Dialogs, or goes on unasked once the program is ending. Report asks the same but
 * returns the box's answer.
 */
#include "errortrap.h"

#include "dialogs.h"
#include "ending.h"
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
    // The whole text must match, so a description with anything added stays as raised. The entry
    // for 0 covers the text Describe gives an exception of unknown type.
    for (const auto &s : standard)
        if (description == vb::ErrorText(s.number))
            return Messages::text(description, s.message);
    return description;
}

QString Describe(std::exception_ptr e)
{
    try {
        // The pointer must hold an exception: rethrowing a null one is undefined.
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
    if (Ending::Begun()) {
        Ending::Tell(caption + QStringLiteral(" - ") + procedure, Describe(e));
        return Dialogs::vbRetry;
    }
    return Dialogs::MsgBox(Describe(e), Dialogs::vbRetryCancel | Dialogs::vbCritical, caption + QStringLiteral(" - ") + procedure);
}


namespace {
// The answer to the error in flight under `title`: while the program ends for the system nobody
// answers, and every step is worth running, so it goes on.
bool goesOn(const QString &title)
{
    const QString text = Describe(std::current_exception());
    if (Ending::Begun()) {
        Ending::Tell(title, text);
        return true;
    }
    // With no provider the answer is vbCancel (21 & 7 is 5), so the first error ends the run.
    return Dialogs::MsgBox(text, Dialogs::vbRetryCancel | Dialogs::vbCritical, title) == Dialogs::vbRetry;
}
} // namespace

bool RunTitled(const QString &title, const std::vector<Step> &steps)
{
    for (const Step &step : steps) {
        try {
            step();
        } catch (...) {
            // The failed step is not repeated: if the second of three throws, Retry moves to the
            // third, and what the second had already done stays.
            if (!goesOn(title))
                return false;
        }
    }
    return true;
}

bool Retried(const QString &caption, const QString &procedure) { return goesOn(caption + QStringLiteral(" - ") + procedure); }

bool Run(const QString &caption, const QString &procedure, const std::vector<Step> &steps)
{
    return RunTitled(caption + QStringLiteral(" - ") + procedure, steps);
}

} // namespace ErrorTrap
