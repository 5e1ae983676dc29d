// The files of one export, written apart and moved into place only once every one of them is complete.
#include "engine/ExportStaging.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "engine/FolderLock.h"

namespace {

QString cannotWrite(const QString &fileName)
{
    return QStringLiteral("File: '%1' can not be opened for writing.").arg(fileName);
}

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Anything under that name, a dangling link included.
bool nameTaken(const QString &fileName)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(fileName).constData(), &info) == 0;
}

} // namespace

ExportStaging::ExportStaging(QString folder, Rename rename)
    : m_folder(std::move(folder)), m_rename(std::move(rename))
{
    if (!m_rename)
        m_rename = [](const char *from, const char *to) { return std::rename(from, to); };
}

// The hidden folder goes with everything still in it: after a commit, the earlier files that were
// replaced. It stays when an earlier file could not be put back: that file is kept there.
ExportStaging::~ExportStaging() = default;

QString ExportStaging::stage(const QString &finalName)
{
    const QFileInfo info(finalName);
    if (info.exists()) {
        if (!info.isFile())
            return finalName;
        if (!info.isWritable())
            throw cannotWrite(finalName);
    }
    if (!m_dir) {
        auto dir = std::make_unique<QTemporaryDir>(m_folder + QStringLiteral("/.pictavo-export-XXXXXX"));
        if (!dir->isValid())
            throw QStringLiteral("File: '%1' can not be opened for writing: %2").arg(finalName, dir->errorString());
        m_dir = std::move(dir);
    }
    const QString staged = m_dir->filePath(info.fileName());
    m_entries.push_back({finalName, staged, QString()});
    return staged;
}

int ExportStaging::rename(const QString &from, const QString &to) const
{
    errno = 0;
    const int result = m_rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData());
    if (result != 0 && errno == 0)
        errno = EIO;
    return result;
}

void ExportStaging::commit()
{
    if (m_entries.empty())
        return;
    // Two exports into one folder take turns here, so the files on disk are always one export's set.
    const FolderLock lock(m_folder);

    QString failure;
    const QString asideFolder = m_dir->filePath(QStringLiteral("earlier"));
    // The earlier files go aside last first, the new ones come in first first: the index, staged
    // after the files it names, is gone first and back last, so a process killed in between leaves
    // no index that names files of another export.
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
        Entry &entry = *it;
        if (!nameTaken(entry.finalName))
            continue;
        if (QFileInfo(entry.finalName).isFile())
            QFile::setPermissions(entry.stagedName, QFile::permissions(entry.finalName));
        if (!QDir().mkpath(asideFolder)) {
            failure = QStringLiteral("File: '%1' could not be moved aside for the new one: the folder '%2' "
                                     "could not be made.").arg(entry.finalName, asideFolder);
            break;
        }
        entry.asideName = asideFolder + QLatin1Char('/') + QFileInfo(entry.stagedName).fileName();
        // One rename in one folder: the earlier file keeps its bytes, only its name changes.
        if (rename(entry.finalName, entry.asideName) != 0) {
            failure = QStringLiteral("File: '%1' could not be moved aside for the new one: %2")
                          .arg(entry.finalName, systemReason(errno));
            entry.asideName.clear();
            break;
        }
        entry.movedAside = true;
    }
    if (failure.isEmpty()) {
        for (Entry &entry : m_entries) {
            if (rename(entry.stagedName, entry.finalName) != 0) {
                failure = QStringLiteral("File: '%1' could not be moved into place: %2")
                              .arg(entry.finalName, systemReason(errno));
                break;
            }
            entry.movedIn = true;
        }
    }
    if (!failure.isEmpty()) {
        const QString notBack = rollBack();
        m_entries.clear();
        throw failure + notBack;
    }
    m_entries.clear();
}

QString ExportStaging::rollBack()
{
    QString notBack;
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
        Entry &entry = *it;
        // The new file leaves first, where there was no earlier one to take its name at once.
        if (entry.movedIn && !entry.movedAside && rename(entry.finalName, entry.stagedName) != 0) {
            notBack += QStringLiteral(" The new file '%1' could not be taken back: %2.")
                           .arg(entry.finalName, systemReason(errno));
        }
        if (entry.movedAside && rename(entry.asideName, entry.finalName) != 0) {
            notBack += QStringLiteral(" The earlier file '%1' could not be put back: %2; it is kept as '%3'.")
                           .arg(entry.finalName, systemReason(errno), entry.asideName);
            m_dir->setAutoRemove(false);
        }
    }
    return notBack;
}

QString ExportStaging::withFinalNames(QString text) const
{
    for (const Entry &entry : m_entries)
        text.replace(entry.stagedName, entry.finalName);
    return text;
}
