// Test helper: gtest shows Qt texts as text, so a failed comparison says what differed (included into every test).
#pragma once

#include <ostream>

#include <QString>

// Found by argument-dependent lookup, as gtest asks for it; without it a QString prints as bytes.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
