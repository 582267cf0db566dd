#pragma once
// The error trap every event handler runs under. An error shows its description in a box
// titled "<caption> - <procedure>" with Retry and Cancel: Retry goes on with the next step,
// Cancel leaves the procedure.

#include <QString>
#include <exception>
#include <functional>
#include <initializer_list>
#include <vector>

namespace ErrorTrap {

using Step = std::function<void()>;

// Runs the steps in order; returns false when the user cancelled after an error.
bool Run(const QString &caption, const QString &procedure, const std::vector<Step> &steps);
inline bool Run(const QString &caption, const QString &procedure, std::initializer_list<Step> steps)
{
    return Run(caption, procedure, std::vector<Step>(steps));
}
inline bool Run(const QString &caption, const QString &procedure, const Step &body)
{
    return Run(caption, procedure, std::vector<Step>{body});
}

// Inside the handler of a step's error: shows the box Run shows; true on Retry.
bool Retried(const QString &caption, const QString &procedure);

// Run over steps given as callables, for the paths that run per reading: no function object
// and no title is made unless an error comes. The same box, Retry and Cancel as Run.
template <class... Operations>
bool RunEach(const QString &caption, const QString &procedure, Operations &&...operations)
{
    bool going = true;
    const auto one = [&](auto &operation) {
        try {
            operation();
        } catch (...) {
            going = Retried(caption, procedure);
        }
        return going;
    };
    (one(operations) && ...);
    return going;
}

// The same with a box titled `title` alone.
bool RunTitled(const QString &title, const std::vector<Step> &steps);

// The description of the exception in flight, for reports, in the user's language.
QString Describe(std::exception_ptr e);
// The description of an error as shown: the conversions' standard texts ("Type mismatch") in the
// user's language, any other as it was raised. Error numbers stay as they are.
QString Shown(const QString &description);
// Shows the standard error report for an exception; returns the answer (vbRetry or vbCancel).
int Report(const QString &caption, const QString &procedure, std::exception_ptr e);

} // namespace ErrorTrap
