// The files of one export, written apart and moved into place only once every one of them is complete.
#pragma once

#include <functional>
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
    // rename(2)'s contract: 0 when from now has the name to, else -1 with errno set. Tests put a
    // failing one in to try the move at every step.
    using Rename = std::function<int(const char *from, const char *to)>;

    // folder: where the finished files go; the hidden folder is made there at the first stage().
    // rename: how a file changes its name; the system's when none is given.
    explicit ExportStaging(QString folder, Rename rename = {});
    ~ExportStaging();

    ExportStaging(const ExportStaging &) = delete;
    ExportStaging &operator=(const ExportStaging &) = delete;

    // The name to write the file finalName to. Throws "File: '%1' can not be opened for writing."
    // for a final file that exists and may not be written (or is a folder), before anything is
    // written. A final file that is not a regular one (a device, a pipe, also behind a link) is not
    // replaced but written into, by commit, from the file written here.
    QString stage(const QString &finalName);
    // pollCancel throws the export's cancel text when the export is to stop; commit asks it first,
    // while it waits for room in a pipe or for the folder's lock, and once it holds the lock.
    // First the bytes of every final file that is not a regular one are copied into it, without
    // blocking: a pipe that no process reads is refused, a full one is waited for; what a pipe or a
    // device has taken cannot be taken back by a later failure. Then every staged file moves into
    // place, holding the folder's lock (FolderLock) meanwhile, in two steps: first every earlier
    // file of those names goes aside into the hidden folder (the last staged first), then every new
    // file takes its name (in the order staged, so an index staged after the files it names comes
    // last); a file that was there before gives its permissions to its successor.
    // A cancel up to the first rename leaves every regular file as it was; once the renames have
    // begun they run to their end, as they take no time a person could cancel in.
    // When any step fails, the new files go back out and the earlier ones back in, and the text
    // naming the file that could not be moved is thrown: the folder is as it was. Only a process
    // killed during these renames can leave a mix; the earlier files it had moved aside are then in
    // the hidden folder's "earlier" folder.
    void commit(const std::function<void()> &pollCancel = {});
    // text with every staged name replaced by its final one, for error texts of the writers.
    QString withFinalNames(QString text) const;

private:
    struct Entry {
        QString finalName;
        QString stagedName;
        QString asideName;    // where the earlier file goes during the move; empty when there is none
        bool writtenInto = false;   // a final file that is no regular one: its bytes are copied into it
        bool movedAside = false;
        bool movedIn = false;
    };

    int rename(const QString &from, const QString &to) const;
    // Copies the staged bytes into the final file of entry, which is not a regular one.
    static void copyInto(const Entry &entry, const std::function<void()> &pollCancel);
    // Puts everything back as it was before commit(); the texts of what could not be put back.
    QString rollBack();

    QString m_folder;
    Rename m_rename;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::vector<Entry> m_entries;
};
