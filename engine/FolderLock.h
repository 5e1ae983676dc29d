// An advisory lock on a folder, held while an export moves its files into it.
#pragma once

#include <functional>

#include <QString>

// flock on the folder itself, so no lock file is left behind: exports of other processes (and of
// this one) into the same folder take turns for the moves of their files, and the set of files on
// disk is always one export's set. Waits while another holds the lock; a folder that cannot be
// opened or locked (a file system without locks) is moved into unlocked, as before there were locks.
class FolderLock {
public:
    // whileWaiting is called between the tries while another holds the lock: what it throws (the
    // export's cancel) ends the wait, the lock not taken, and leaves this constructor.
    explicit FolderLock(const QString &folder, const std::function<void()> &whileWaiting = {});
    ~FolderLock();
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

    bool isHeld() const { return m_held; }

private:
    int m_fd = -1;
    bool m_held = false;
};
