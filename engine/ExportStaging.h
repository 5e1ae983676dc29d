// The files of one export, written apart and moved into place only once every one of them is complete.
#pragma once

#include <memory>
#include <vector>

#include <QString>

class QTemporaryDir;

// Each file is written under its own name in a hidden folder beside it, so a file that names
// another (an XML naming its images) names them as they will be called. A failed or cancelled
// export (the object destroyed before commit) removes that folder: the files that were there before
// stay exactly as they were, and nothing partial is left.
class ExportStaging
{
public:
    // folder: where the finished files go; the hidden folder is made there at the first stage().
    explicit ExportStaging(QString folder);
    ~ExportStaging();

    ExportStaging(const ExportStaging &) = delete;
    ExportStaging &operator=(const ExportStaging &) = delete;

    // The name to write the file finalName to. A file that is not a regular one (a device, a pipe,
    // also behind a link) keeps no content a failure could spoil and is written in place. Throws
    // "File: '%1' can not be opened for writing." for a final file that exists and may not be
    // written, before anything is written.
    QString stage(const QString &finalName);
    // Moves every staged file into place, in the order they were staged; a file that was there
    // before keeps its permissions. Throws the text naming a file that cannot be moved.
    void commit();
    // text with every staged name replaced by its final one, for error texts of the writers.
    QString withFinalNames(QString text) const;

private:
    struct Entry {
        QString finalName;
        QString stagedName;
    };

    QString m_folder;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::vector<Entry> m_entries;
};
