// The run-length code of presentation-graphics objects: gathered from the file, encoded row by row, decoded checked.
#pragma once

#include <cstdint>

#include <QString>
#include <QVector>

class Bitmap;
class ByteReader;
class FileBuffer;
struct ImageObject;

class PgsRle {
public:
    PgsRle() = delete;

    // The run-length bytes of an object: its fragments in file order, in one buffer. Throws a text when
    // the fragments do not add up to the object's size, or the file's when one lies outside it.
    static QVector<uchar> objectData(FileBuffer &file, const ImageObject &object);
    // The bytes objectData holds for the object, which decoding holds beside the object's image.
    static std::int64_t gatheredBytes(const ImageObject &object);

    // Run-length data of a bitmap, row by row, each row closed by 00 00. Colour 0 is never a single
    // literal byte; runs of one or two other pixels are literals. Empty for a bitmap without pixels.
    // Throws a text for a bitmap too large for one buffer.
    static QVector<uchar> encode(const Bitmap &bitmap);

    // Decodes data into the bitmap's pixel buffer, which holds fillIndex everywhere when it starts.
    // Runs go on across row ends (the stride's padding included), as players read them; nothing is
    // written outside the buffer and no byte read outside data. Returns what made decoding stop
    // early ("ends inside a code", "writes past its WxH bitmap"), or an empty text.
    static QString decode(ByteReader data, Bitmap &bitmap, int fillIndex);
};
