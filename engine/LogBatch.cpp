// Log text that worker threads write for the window, handed to the window's thread in batches.
#include "engine/LogBatch.h"

#include <utility>

#include <QMetaObject>
#include <QMutexLocker>
#include <QTimer>

LogBatch::LogBatch(QObject *parent)
    : QObject(parent)
{
}

void LogBatch::add(const QString &text)
{
    bool ask = false;
    {
        const QMutexLocker locker(&m_mutex);
        m_text += text;
        ask = !std::exchange(m_handOverAsked, true);
    }
    if (!ask)
        return;
    // The timer starts on this object's thread: a worker has no event loop of its own while it writes.
    QMetaObject::invokeMethod(
        this, [this] { QTimer::singleShot(intervalMs, this, &LogBatch::handOver); }, Qt::QueuedConnection);
}

QString LogBatch::take()
{
    const QMutexLocker locker(&m_mutex);
    // A hand-over still on its way then finds nothing; the next text asks for a new one.
    m_handOverAsked = false;
    return std::exchange(m_text, QString());
}

void LogBatch::handOver()
{
    const QString text = take();
    if (!text.isEmpty())
        emit ready(text);
}
