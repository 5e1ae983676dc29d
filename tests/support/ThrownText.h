// Test helper: the text an action throws, as the readers and writers report their errors.
#pragma once

#include <functional>

#include <QString>

// The QString the action threw, or an empty text when it threw nothing.
inline QString thrownText(const std::function<void()> &action)
{
    try {
        action();
    } catch (const QString &text) {
        return text;
    }
    return QString();
}
