// A BDN XML caption: its PNG file (or the files it is composed of) and the position the XML gives before cropping.
#pragma once

#include <QRect>
#include <QString>
#include <QStringList>
#include <QVector>

#include "core/SubPicture.h"

class SubPictureXML : public SubPicture {
public:
    // One image of an event composed of several: a Graphic element's file, placed where the XML
    // places it, with the size of the image in the file.
    struct Graphic {
        QString fileName;   // full path of the PNG file
        QRect area;
    };
    // The images one event shows at most, as a Blu-ray composition shows at most two objects.
    static constexpr int maxGraphics = 2;

    SubPictureXML() = default;

    // Every image file the caption is made of: its one file, or each of its graphics.
    QStringList imageFiles() const
    {
        if (graphics.isEmpty())
            return {fileName};
        QStringList names;
        for (const Graphic &graphic : graphics)
            names << graphic.fileName;
        return names;
    }

    // As the XML file gives it: the image's place, or the top left of the rectangle holding the
    // images of a composed caption.
    int originalX = 0;
    int originalY = 0;
    QString fileName;    // full path of the PNG file; the first of graphics for a composed caption
    // The size of the caption's image by its files' headers when the XML was read: the one image's
    // (0 when unreadable), or that of the rectangle holding the images of a composed caption.
    int fileWidth = 0;
    int fileHeight = 0;
    // The images of an event of several Graphic elements, in document order, each to be drawn over
    // the ones before; empty for an event of one image, which is fileName.
    QVector<Graphic> graphics;
};
