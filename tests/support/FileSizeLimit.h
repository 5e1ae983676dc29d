// Test helper: files of this process may not grow beyond a size while it lives, as on a nearly full disk.
#pragma once

#include <csignal>

#include <sys/resource.h>

// A write that crosses the limit is cut short and the next one fails with EFBIG ("File too large"),
// the way a disk that fills in the middle of a write behaves; no privilege is needed. SIGXFSZ,
// which would end the process, is ignored meanwhile. Both are restored at the end.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_before);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_before;
        limit.rlim_cur = bytes;
        m_set = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_before);
        std::signal(SIGXFSZ, m_handler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    bool isSet() const { return m_set; }

private:
    rlimit m_before{};
    void (*m_handler)(int) = nullptr;
    bool m_set = false;
};
