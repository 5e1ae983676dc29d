// The files of one export, written apart and moved into place only once every one of them is complete.
#include "engine/ExportStaging.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

QString cannotWrite(const QString &fileName)
{
    return QStringLiteral("File: '%1' can not be opened for writing.").arg(fileName);
}

} // namespace

ExportStaging::ExportStaging(QString folder)
    : m_folder(std::move(folder))
{
}

// The hidden folder goes with everything still in it: after a commit it is empty.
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
            throw cannotWrite(finalName);
        m_dir = std::move(dir);
    }
    const QString staged = m_dir->filePath(info.fileName());
    m_entries.push_back({finalName, staged});
    return staged;
}

void ExportStaging::commit()
{
    for (const Entry &entry : m_entries) {
        const QFileInfo before(entry.finalName);
        if (before.isFile())
            QFile::setPermissions(entry.stagedName, QFile::permissions(entry.finalName));
        // One rename in one folder: the file is either the old one or the new one, never a mix.
        if (std::rename(QFile::encodeName(entry.stagedName).constData(),
                        QFile::encodeName(entry.finalName).constData()) != 0) {
            throw QStringLiteral("File: '%1' could not be moved into place: %2")
                .arg(entry.finalName, QString::fromLocal8Bit(std::strerror(errno)));
        }
    }
    m_entries.clear();
}

QString ExportStaging::withFinalNames(QString text) const
{
    for (const Entry &entry : m_entries)
        text.replace(entry.stagedName, entry.finalName);
    return text;
}
