// File-name wildcards of the command line: "*" any run of characters, "?" one character.
#pragma once

#include <QString>

class WildcardPattern
{
public:
    // Whether the whole name matches the pattern, without regard to case. Only "*" and "?" are
    // special; every other character, "[" included, stands for itself.
    static bool matches(const QString &pattern, const QString &name);
};
