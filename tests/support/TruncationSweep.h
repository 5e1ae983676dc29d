// Test helper: a reader fed every cut of a valid file, each outcome compared with the one expected at that length.
#pragma once

#include <algorithm>
#include <functional>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

// What reading one cut of a file came to.
struct CutOutcome {
    int captions = 0;     // captions the reader kept
    int decoded = 0;      // of those, the ones that decode without a thrown text
    bool threw = false;   // the read ended with a thrown text (never an empty one)
    int errors = 0;       // counted errors the read logged (left 0 by sweeps that do not look)

    bool operator==(const CutOutcome &other) const
    {
        return captions == other.captions && decoded == other.decoded && threw == other.threw
            && errors == other.errors;
    }
};

inline void PrintTo(const CutOutcome &o, std::ostream *os)
{
    *os << "{captions " << o.captions << ", decoded " << o.decoded << (o.threw ? ", threw" : ", no throw")
        << ", errors " << o.errors << "}";
}

// Where the captions of a file end: ends[k] is the length from which caption k + 1 is complete.
struct CaptionEnds {
    std::vector<int> ends;

    // Captions complete in the first length bytes.
    int completeAt(int length) const
    {
        return int(std::count_if(ends.begin(), ends.end(), [length](int end) { return end <= length; }));
    }
    // Whether a cut at length falls between two captions (or after the last): nothing is cut in half.
    bool boundary(int length) const
    {
        return length == 0 || std::find(ends.begin(), ends.end(), length) != ends.end();
    }
};

// Reads data cut at every length from 0 to its whole size with read, and expects expected(length)
// of each. Mismatches name the length; after a few the sweep stops, so one fault gives a short report.
inline void sweepTruncations(const QByteArray &data, const std::function<CutOutcome(const QByteArray &)> &read,
                             const std::function<CutOutcome(int)> &expected)
{
    int mismatches = 0;
    for (int length = 0; length <= data.size() && mismatches < 5; ++length) {
        const CutOutcome got = read(data.left(length));
        const CutOutcome want = expected(length);
        if (!(got == want)) {
            ++mismatches;
            ADD_FAILURE() << "cut at " << length << " of " << data.size() << " bytes: got "
                          << ::testing::PrintToString(got) << ", expected " << ::testing::PrintToString(want);
        }
    }
}

// Runs the read step of a reader: a thrown text sets threw (an empty text is a failure of its own).
inline bool readThrew(const std::function<void()> &read)
{
    try {
        read();
    } catch (const QString &text) {
        EXPECT_FALSE(text.isEmpty()) << "a reader threw an empty text";
        return true;
    }
    return false;
}

// How many of count captions decode without a thrown text.
inline int decodable(int count, const std::function<void(int)> &decode)
{
    int ok = 0;
    for (int i = 0; i < count; ++i)
        ok += readThrew([&] { decode(i); }) ? 0 : 1;
    return ok;
}

// What a stream came to: read with readAll, then every caption it kept decoded.
template <class Stream>
CutOutcome streamOutcome(Stream &stream, const std::function<void()> &readAll)
{
    CutOutcome o;
    o.threw = readThrew(readAll);
    o.captions = stream.getNumFrames();
    o.decoded = decodable(o.captions, [&](int i) { stream.decode(i); });
    return o;
}
