// Shared fixtures of the DVD stream tests: a SubDVD open to tests, bitmaps; the engine and files come from support/.
#pragma once

#include <memory>
#include <vector>

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>

#include "core/Bitmap.h"
#include "core/FileBuffer.h"
#include "streams/dvd/SubDVD.h"
#include "support/CapturingHost.h"
#include "support/TempFiles.h"
#include "support/TestBitmaps.h"

// A SubDVD whose file buffer a test can point at a file of its own.
class TestSubDVD : public SubDVD {
public:
    using SubDVD::SubDVD;
    void openFile(const QString &name) { fileBuffer = std::make_unique<FileBuffer>(name); }
    QVector<int> currentLastAlpha() const { return lastAlpha; }
    void setOrigin(int x, int y)
    {
        originX = x;
        originY = y;
    }
};

inline bool samePixels(const Bitmap &a, const Bitmap &b)
{
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (pixel(a, x, y) != pixel(b, x, y))
                return false;
    return true;
}
