// Palette INI files: the colour list the palette editor saves and loads and the command line reads.
#include "engine/PaletteFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QStringList>

#include "core/Constants.h"
#include "engine/SubtitleProcessor.h"

namespace {

QString colorKey(int index)
{
    return QStringLiteral("Color_%1").arg(index);
}

} // namespace

PaletteFile::Status PaletteFile::read(const QString &fileName, int count, QVector<Entry> &entries)
{
    if (!QFileInfo(fileName).isFile())
        return Status::NoFile;
    // QSettings reads an unreadable file as an empty one: tell the two apart first.
    QFile probe(fileName);
    if (!probe.open(QIODevice::ReadOnly))
        return Status::Unreadable;
    probe.close();

    const QSettings file(fileName, QSettings::IniFormat);
    if (!file.allKeys().contains(colorKey(0)))
        return Status::NoPalette;

    const QStringList black{QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")};
    entries.clear();
    entries.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QStringList parts = file.value(colorKey(i), black).toStringList();
        Entry entry;
        if (parts.size() >= 3) {
            entry.hasColor = true;
            entry.red = parts.at(0).trimmed().toInt();
            entry.green = parts.at(1).trimmed().toInt();
            entry.blue = parts.at(2).trimmed().toInt();
        }
        entries.append(entry);
    }
    return Status::Read;
}

void PaletteFile::write(const QString &fileName, const QVector<QColor> &colors)
{
    QByteArray text = QStringLiteral("#COL - created by %1\n").arg(QString::fromUtf8(programNameVersion)).toLatin1();
    for (int i = int(colors.size()) - 1; i >= 0; --i) {
        const QColor &c = colors.at(i);
        text += QStringLiteral("Color_%1=%2,%3,%4\n").arg(i).arg(c.red()).arg(c.green()).arg(c.blue()).toLatin1();
    }

    // Written aside and moved into place at the end: a failure leaves an existing file untouched.
    QSaveFile file(fileName);
    if (SubtitleProcessor::isWriteProtected(fileName) || !file.open(QIODevice::WriteOnly | QIODevice::Text))
        throw QStringLiteral("Palette file '%1' can not be opened for writing.").arg(fileName);
    if (file.write(text) != text.size() || !file.commit())
        throw QStringLiteral("Palette file '%1' could not be written: %2").arg(fileName, file.errorString());
}
