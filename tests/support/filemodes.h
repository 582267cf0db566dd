#pragma once
// Tests of what a user without leave to write sees, run by root.

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace testing_kora {

// Root reads and writes every file whatever its modes. For the test's own thread the capability
// that lets it is taken out of the effective set, so a folder's and a file's modes hold as they
// do for the user; it is put back at the end.
class FileModesHold {
public:
    FileModesHold()
    {
        m_ok = syscall(SYS_capget, &m_header, m_old) == 0;
        if (!m_ok)
            return;
        __user_cap_data_struct less[2] = {m_old[0], m_old[1]};
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
            less[cap / 32].effective &= ~(1u << (cap % 32));
        m_ok = syscall(SYS_capset, &m_header, less) == 0;
    }
    ~FileModesHold()
    {
        if (m_ok)
            syscall(SYS_capset, &m_header, m_old);
    }
    FileModesHold(const FileModesHold &) = delete;
    FileModesHold &operator=(const FileModesHold &) = delete;
    bool ok() const { return m_ok; }

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_old[2]{};
    bool m_ok = false;
};

} // namespace testing_kora
