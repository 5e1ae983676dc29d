// The log lines of one caption converted on an export's worker, held until the writer reaches that caption.
#pragma once

#include <vector>

#include <QString>

class StreamHost;

// The engine's print operations called on a thread that holds a Capture go into its log instead of
// out: workers convert captions ahead of the writer, and the log must still read in caption order,
// with the warning and error counts taken when the lines are shown.
class CaptionLog {
public:
    enum class Kind { Print, PrintX, Error, Warning };

    void add(Kind kind, const QString &text) { m_lines.push_back({kind, text}); }
    // Through the host's print operations, in the order the lines came.
    void replay(StreamHost &host) const;

    // The log of the calling thread's capture; null when it holds none.
    static CaptionLog *current();

    // For its lifetime, the engine's log lines of this thread go into log.
    class Capture {
    public:
        explicit Capture(CaptionLog &log);
        ~Capture();
        Capture(const Capture &) = delete;
        Capture &operator=(const Capture &) = delete;

    private:
        CaptionLog *m_previous;
    };

private:
    struct Line {
        Kind kind;
        QString text;
    };
    std::vector<Line> m_lines;
};
