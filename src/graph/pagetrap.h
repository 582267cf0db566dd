#pragma once
// The error trap of the page's operations, shared by the page's source files.

#include "graphpage.h"

#include "platform/dialogs.h"
#include "platform/errortrap.h"

#include <exception>

namespace Graph {

// The error trap of the page's operations: an error puts the pointer back to the default and
// asks Retry (go on with the next step) or Cancel (skip the rest). A quiet trap asks nothing.
class GraphPage::Trap {
public:
    Trap(PageHost &host, const char *procedure, bool quiet = false) : m_host(host), m_procedure(procedure), m_quiet(quiet) {}

    template <class Step>
    void operator()(Step &&step)
    {
        if (m_cancelled)
            return;
        try {
            step();
        } catch (...) {
            fail(std::current_exception());
        }
    }
    bool cancelled() const { return m_cancelled; }

private:
    void fail(std::exception_ptr e)
    {
        m_host.DefaultPointer();
        if (m_quiet)
            return;
        if (ErrorTrap::Report(m_host.Caption(), QString::fromLatin1(m_procedure), e) != Dialogs::vbRetry)
            m_cancelled = true;
    }

    PageHost &m_host;
    const char *m_procedure;
    bool m_quiet;
    bool m_cancelled = false;
};

} // namespace Graph
