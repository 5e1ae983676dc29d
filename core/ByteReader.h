// A checked big-endian cursor over bytes in memory: a length read from a file can never index past its buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include <QVector>

// Every read checks its far end against what is left and throws a text when it would pass the end
// of the buffer; the cursor then stays where it was. take() hands out a reader of its own over the
// next bytes, so a part parsed with it cannot read into its neighbour. The bytes are not copied:
// they must outlive the reader.
class ByteReader {
public:
    ByteReader(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}
    explicit ByteReader(const QVector<uchar> &bytes) : m_data(bytes.constData()), m_size(size_t(bytes.size())) {}

    size_t size() const { return m_size; }
    size_t position() const { return m_pos; }
    size_t remaining() const { return m_size - m_pos; }
    bool atEnd() const { return m_pos == m_size; }

    uint8_t u8()
    {
        need(1);
        return m_data[m_pos++];
    }
    uint16_t be16()
    {
        need(2);
        const uint16_t v = uint16_t(m_data[m_pos] << 8 | m_data[m_pos + 1]);
        m_pos += 2;   // one increment: two m_pos++ in one expression are unsequenced
        return v;
    }
    uint32_t be32()
    {
        need(4);
        const uint32_t v = uint32_t(m_data[m_pos]) << 24 | uint32_t(m_data[m_pos + 1]) << 16
                           | uint32_t(m_data[m_pos + 2]) << 8 | uint32_t(m_data[m_pos + 3]);
        m_pos += 4;
        return v;
    }
    void skip(size_t n)
    {
        need(n);
        m_pos += n;
    }
    // A reader over the next n bytes; this one moves past them.
    ByteReader take(size_t n)
    {
        need(n);
        ByteReader part(m_data + m_pos, n);
        m_pos += n;
        return part;
    }
    // Moves to an absolute position inside the buffer (its end included).
    void seek(size_t offset)
    {
        if (offset > m_size)
            fail(offset, 0);
        m_pos = offset;
    }

private:
    // Compare against what is left: m_pos + n could wrap on a hostile length.
    void need(size_t n) const
    {
        if (n > remaining())
            fail(m_pos, n);
    }
    [[noreturn]] void fail(size_t at, size_t n) const;

    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
};
