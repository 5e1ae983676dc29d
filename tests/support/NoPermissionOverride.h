// Test helper: file modes that hold for the code under test even when the tests run as the superuser.
#pragma once

#include <functional>
#include <thread>

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

// The superuser opens any file whatever its mode (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH). Without
// these two, a file of mode 000 gives "Permission denied" as it does to every other user; for a user
// who never had them nothing changes.
namespace no_permission_override {

// While it lives, the thread that made it lacks them (capabilities belong to a thread): the rest
// of the test process, its clean-up of the files among it, keeps them.
class Scope {
public:
    Scope()
    {
        m_saved = syscall(SYS_capget, &m_header, m_before) == 0;
        if (!m_saved)
            return;
        __user_cap_data_struct without[2] = {m_before[0], m_before[1]};
        without[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        syscall(SYS_capset, &m_header, without);
    }
    ~Scope()
    {
        if (m_saved)
            syscall(SYS_capset, &m_header, m_before);
    }
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_before[2]{};
    bool m_saved = false;
};

// Runs fn on a thread of its own that lacks them.
inline void run(const std::function<void()> &fn)
{
    std::thread thread([&fn] {
        const Scope scope;
        fn();
    });
    thread.join();
}

// For a child process before it starts the program: dropped from the bounding set, the program does
// not get them back when it is executed.
inline void dropBeforeExec()
{
    prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
    prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
}

} // namespace no_permission_override
