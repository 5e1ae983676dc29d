// Hexadecimal numbers for log and error texts.
#include "core/HexText.h"

QString hexText(qint64 value, int digits)
{
    // The magnitude of the most negative value does not fit a qint64, but it does fit a quint64.
    const quint64 magnitude = value < 0 ? quint64(0) - quint64(value) : quint64(value);
    const QString text = QStringLiteral("%1").arg(magnitude, digits, 16, QLatin1Char('0'));
    return value < 0 ? QLatin1Char('-') + text : text;
}
