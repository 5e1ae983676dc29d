// A DVD caption (VobSub or DVD SUP): where its subpicture unit lies and its four-colour palette data.
#pragma once

#include <QVector>

#include "core/ImageObjectFragment.h"
#include "core/SubPicture.h"

class SubPictureDVD : public SubPicture {
public:
    SubPictureDVD() = default;

    // Screen size, times, forced flag, composition number and (through the getters) image geometry
    // from source; the DVD fields, wasDecoded, exclude and the erase patches stay as they are.
    void copyInfo(const SubPicture &source);
    // Keeps the geometry, alpha and palette as read (before the decoder crops or the user edits).
    void setOriginal();

    int offset = 0;           // file offset of the subpicture packet
    int rleSize = 0;          // size of the assembled run-length buffer
    int evenOfs = 0;          // even-line (top field) data inside that buffer
    int oddOfs = 0;           // odd-line (bottom field) data inside that buffer
    int originalWidth = 0;    // image geometry as read, before cropping
    int originalHeight = 0;
    int originalX = 0;
    int originalY = 0;
    QVector<int> originalAlpha = QVector<int>(4, 0);   // 0 to 15, as read
    QVector<int> originalPal = QVector<int>(4, 0);     // indices into the 16-colour source palette, as read
    QVector<int> alpha = QVector<int>(4, 0);           // current, editable
    QVector<int> pal = QVector<int>(4, 0);             // current, editable
    QVector<ImageObjectFragment> rleFragments;         // in file order
};
