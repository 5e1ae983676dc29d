// A BDN XML caption: its PNG file and the position the XML gives before cropping.
#pragma once

#include <QString>

#include "core/SubPicture.h"

class SubPictureXML : public SubPicture {
public:
    SubPictureXML() = default;

    int originalX = 0;   // as the XML file gives it
    int originalY = 0;
    QString fileName;    // full path of the PNG file
    // The size of the image in that file, from its header when the XML was read; 0 when unreadable.
    int fileWidth = 0;
    int fileHeight = 0;
};
