// Test helper: a home of the test program's own, so that no test, and no program a test starts,
// reads or writes the settings, caches or file-dialog history of the user who runs them.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

class TestHome
{
public:
    // Before the application object: the toolkit reads the locations when it starts.
    TestHome()
    {
        if (!m_dir.isValid())
            return;
        const QByteArray home = QFile::encodeName(m_dir.path());
        qputenv("HOME", home);
        qputenv("XDG_CONFIG_HOME", home + "/.config");
        qputenv("XDG_CACHE_HOME", home + "/.cache");
        qputenv("XDG_DATA_HOME", home + "/.local/share");
        qputenv("XDG_STATE_HOME", home + "/.local/state");
        QStandardPaths::setTestModeEnabled(true);
    }

    bool isValid() const { return m_dir.isValid(); }

private:
    QTemporaryDir m_dir;
};
