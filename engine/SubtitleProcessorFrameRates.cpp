// Frame rates of the engine: snapping times to frame boundaries, the target rate, default rates.
#include "engine/SubtitleProcessor.h"

#include <climits>
#include <cmath>

#include "engine/EngineHelpers.h"

using namespace engine_helpers;

namespace {

// Division rounding toward minus infinity (divisor > 0): a negative time snaps like a positive one.
qint64 floorDiv(qint64 value, qint64 divisor)
{
    const qint64 quotient = value / divisor;
    return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

// Snapping by the third rule for times of 0 or more.
int snapToFrameStart(int pts, double fps)
{
    const double frame = 90000.0 / fps;
    const double limit = double(pts) + 0.5;
    double n = std::trunc(limit / frame);
    // The quotient may round across a boundary; settle n against the very products the result is
    // made of, so that a frame start, snapped again, finds its own frame.
    if ((n + 1.0) * frame <= limit)
        n += 1.0;
    else if (n > 0.0 && n * frame > limit)
        n -= 1.0;
    return saturate(n * frame + 0.5);
}

} // namespace

int SubtitleProcessor::syncTimePTS(int pts, double fps)
{
    if (!isPositiveFinite(fps))
        return pts;
    if (fps == 25.0 || fps == fpsNtsc || fps == 24.0) {
        const qint64 frame = qint64(90000.0 / fps + 0.5);
        return saturate(frame * floorDiv(qint64(pts) + frame / 2, frame));
    }
    if (fps == fpsNtscFilm)
        return saturate(floorDiv(qint64(pts) * 4 + 7508, 15015) * 15015 / 4);
    // Mirrored for negative times (delays): they move toward zero and stay put when snapped again.
    if (pts < 0)
        return -snapToFrameStart(pts == INT_MIN ? INT_MAX : -pts, fps);
    return snapToFrameStart(pts, fps);
}

int SubtitleProcessor::askTime(AskedTime &time, int ticks) const
{
    time.asked = ticks;
    time.applied = syncTimePTS(ticks, fpsTrg);
    return time.applied;
}

int SubtitleProcessor::askedTime(const AskedTime &time, int member)
{
    return member != time.applied ? member : time.asked;
}

void SubtitleProcessor::setFPSTrg(double fps)
{
    if (!isUsableFrameRate(fps))
        return;
    fpsTrg = fps;
    delayPTS = askTime(delayAsked, askedTime(delayAsked, delayPTS));
    minTimePTS = askTime(minTimeAsked, askedTime(minTimeAsked, minTimePTS));
}

bool SubtitleProcessor::targetRateFollowsSource() const
{
    return keepFps && !convertFPS;
}

void SubtitleProcessor::setDelayPTS(int ticks)
{
    delayPTS = askTime(delayAsked, ticks);
}

void SubtitleProcessor::setMinTimePTS(int ticks)
{
    minTimePTS = askTime(minTimeAsked, ticks);
}

int SubtitleProcessor::askedDelayPTS() const
{
    return askedTime(delayAsked, delayPTS);
}

int SubtitleProcessor::askedMinTimePTS() const
{
    return askedTime(minTimeAsked, minTimePTS);
}

double SubtitleProcessor::getDefaultFPS(Resolution resolution)
{
    switch (resolution) {
    case Resolution::NTSC:
        return fpsNtsc;
    case Resolution::PAL:
        return 25.0;
    default:
        return fpsNtscFilm;
    }
}
