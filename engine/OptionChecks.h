// The values a person gives the conversion, and the one rule and the words that refuse each of them.
#pragma once

#include <limits>
#include <optional>

#include <QString>

// The command line's options and the window's fields ask these, so that a value is refused with the
// same words wherever it is typed. A refusal is a text without "ERROR: " (each face frames it in its
// own way); an empty refusal means the value is taken, and only then is *value written.
class OptionChecks
{
public:
    // The values a quantity may take; an open lower end excludes low itself.
    struct Range {
        double low;
        double high;
        bool lowIncluded = true;
        bool holds(double value) const;
    };

    // The command line's reading: the whole text, blanks around it ignored, is one number in base 10
    // with a point for the decimals; infinities and NaN are no numbers.
    static bool readInt(const QString &text, int *value);
    static bool readDouble(const QString &text, double *value);
    // The number a refusal names: that of the text read as readDouble (or readInt) reads it, none
    // for a text that is no number.
    static std::optional<double> numberIn(const QString &text);
    static std::optional<double> wholeNumberIn(const QString &text);
    // A text as a refusal quotes it: an empty one still shows that nothing was given.
    static QString quoted(const QString &text);

    // Times in milliseconds, as ticks truncated toward zero (a merge time rounded to the nearest
    // tick): any time a caption time can take the delay of, a minimum display or merge time not
    // below 0.
    static QString delay(const QString &text, int *ticks);
    static QString minimumTime(const QString &text, int *ticks);
    static QString mergeTime(const QString &text, int *ticks);
    // A name or a number that getFPS knows, from minFrameRate to maxFrameRate frames a second.
    static QString sourceFrameRate(const QString &text, double *fps);
    static QString targetFrameRate(const QString &text, double *fps);
    // A free-scale factor of axis 'x' or 'y' within range: the command line's is commandLineScale
    // (beyond 1000 the sizes derived from a factor no longer fit an int), the conversion dialog holds
    // its factors to the engine's minFreeScale to maxFreeScale.
    static QString scaleFactor(char axis, const QString &text, const Range &range, double *factor);
    static constexpr Range commandLineScale{0.0, 1000.0, false};
    // The command line's inner-frame ratio: any wider than the 16:9 frame.
    static constexpr Range commandLineRatio{16.0 / 9.0, std::numeric_limits<double>::infinity(), false};

    // The refusal of a value read and bounded by the face's own rule (the move dialog's bounds follow
    // the caption shown): what names the quantity, value is the number read from text (none for a
    // text that is no number), limit names the range where it has a name ("the screen"), unit
    // follows the numbers. Empty when value is a number range holds.
    static QString refusal(const QString &what, const QString &text, std::optional<double> value,
                           const Range &range, const QString &unit, const QString &limit = QString());
    static QString pixelOffset(const QString &text, std::optional<double> value, const Range &range,
                               const QString &limit = QString());
    static QString screenRatio(const QString &text, std::optional<double> value, const Range &range);
    static QString cropOffset(const QString &text, std::optional<double> value, const Range &range,
                              const QString &limit = QString());

    // A delay as a person is told of it: in milliseconds as asked for, and where the frames of fps
    // moved it, also the value applied ("-1000 ms (-1001 ms on the frames of 23.976 fps)").
    static QString delayText(int askedTicks, int appliedTicks, double fps);
};
