// Whether a window could be opened: a display named by DISPLAY or WAYLAND_DISPLAY that answers.
#pragma once

#include <QString>

// Asked before the toolkit starts, which aborts the process when its display cannot be reached
// (a variable left over from an SSH session, or none at all under cron).
class DisplayCheck
{
public:
    // Empty when a display answers; else what is wrong, as a phrase for an error line
    // ("DISPLAY ':99' does not answer").
    static QString problem();
};
