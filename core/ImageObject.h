// One image object of a Blu-ray epoch: its size, position, palette id and run-length fragments.
#pragma once

#include <QVector>

#include "core/ImageObjectFragment.h"

// Shared (std::shared_ptr) by the captions of one epoch and changed in place while the stream reads,
// so every caption that refers to it sees the changes.
struct ImageObject {
    int paletteID = 0;    // palette id named by the composition segment
    int bufferSize = 0;   // run-length bytes over all fragments
    int width = 0;        // from the object's first object segment
    int height = 0;
    int xOfs = 0;         // from the composition segment
    int yOfs = 0;
    QVector<ImageObjectFragment> fragmentList;   // in file order
};
