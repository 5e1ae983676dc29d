// The log lines of one caption converted on an export's worker, held until the writer reaches that caption.
#include "engine/CaptionLog.h"

#include "streams/StreamHost.h"

namespace {

thread_local CaptionLog *capturing = nullptr;

} // namespace

void CaptionLog::replay(StreamHost &host) const
{
    for (const Line &line : m_lines) {
        switch (line.kind) {
        case Kind::Print:
            host.print(line.text);
            break;
        case Kind::PrintX:
            host.printX(line.text);
            break;
        case Kind::Error:
            host.printError(line.text);
            break;
        case Kind::Warning:
            host.printWarning(line.text);
            break;
        }
    }
}

CaptionLog *CaptionLog::current()
{
    return capturing;
}

CaptionLog::Capture::Capture(CaptionLog &log) : m_previous(capturing)
{
    capturing = &log;
}

CaptionLog::Capture::~Capture()
{
    capturing = m_previous;
}
