#pragma once
// The error trap of the page's procedures: an error puts the window's pointer back to the
// default and asks Retry (go on with the next step) or Cancel (leave the procedure).

#include "printgraphpage.h"

#include "platform/dialogs.h"
#include "platform/errortrap.h"

#include <exception>

namespace PrintGraph {

class PrintGraphPage::Trap {
public:
    Trap(PrintGraphPage &page, const char *procedure) : m_page(page), m_procedure(procedure) {}

    // Runs one step unless the procedure was cancelled; false once it is.
    template <class Step>
    bool operator()(Step &&step)
    {
        if (m_cancelled)
            return false;
        try {
            step();
        } catch (...) {
            fail(std::current_exception());
        }
        return !m_cancelled;
    }
    bool cancelled() const { return m_cancelled; }

private:
    void fail(std::exception_ptr e)
    {
        if (m_page.DefaultPointer)
            m_page.DefaultPointer();
        if (ErrorTrap::Report(m_page.Caption, QString::fromLatin1(m_procedure), e) != Dialogs::vbRetry)
            m_cancelled = true;
    }

    PrintGraphPage &m_page;
    const char *m_procedure;
    bool m_cancelled = false;
};

} // namespace PrintGraph
