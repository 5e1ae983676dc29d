// File-name wildcards of the command line: "*" any run of characters, "?" one character.
#include "cli/WildcardPattern.h"

bool WildcardPattern::matches(const QString &pattern, const QString &name)
{
    const QString p = pattern.toCaseFolded();
    const QString n = name.toCaseFolded();
    qsizetype pi = 0;
    qsizetype ni = 0;
    // Where the last "*" was seen and how much of the name it has swallowed: on a mismatch it takes
    // one more character. Each step moves ni forward or consumes the pattern, so this ends.
    qsizetype starAt = -1;
    qsizetype starName = 0;
    while (ni < n.size()) {
        if (pi < p.size() && p.at(pi) == QLatin1Char('*')) {
            starAt = pi++;
            starName = ni;
        } else if (pi < p.size() && (p.at(pi) == QLatin1Char('?') || p.at(pi) == n.at(ni))) {
            ++pi;
            ++ni;
        } else if (starAt >= 0) {
            pi = starAt + 1;
            ni = ++starName;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p.at(pi) == QLatin1Char('*'))
        ++pi;
    return pi == p.size();
}
