// Palette INI files: the colour list the palette editor saves and loads and the command line reads.
#pragma once

#include <QColor>
#include <QString>
#include <QVector>

// A first line for people ("#COL - created by ..."), then "Color_<index>=red,green,blue" from the last
// index down to 0. Readers find the entries by key, in any order; "Color_0" marks a palette file.
class PaletteFile
{
public:
    enum class Status {
        Read,
        NoFile,       // the name is no regular file
        Unreadable,   // the file cannot be opened for reading
        NoPalette     // there is no "Color_0" entry
    };

    // What the file says of one index. A value of three or more comma-separated parts gives the first
    // three as red, green and blue, each read as a decimal integer (0 when it is none) and left as
    // written, in or out of 0..255: each reader has its own rule for those. A shorter value gives no
    // colour; a missing key reads as 0,0,0.
    struct Entry {
        bool hasColor = false;
        int red = 0;
        int green = 0;
        int blue = 0;
    };

    // Entries 0 .. count - 1; entries is filled only when the file is read.
    static Status read(const QString &fileName, int count, QVector<Entry> &entries);
    // The whole file anew, every colour without alpha. An earlier file of that name stays as it was
    // when the new one cannot be written completely; the error text is thrown.
    static void write(const QString &fileName, const QVector<QColor> &colors);
};
