// Log text that worker threads write for the window, handed to the window's thread in batches.
#pragma once

#include <QMutex>
#include <QObject>
#include <QString>

// Lives on the window's thread. The first text added after a hand-over asks for the next one, which
// that thread makes an interval later with everything added by then: the calls across threads do not
// grow with the number of lines, the window never lags more than an interval behind, and text leaves
// in the order it was added.
class LogBatch : public QObject
{
    Q_OBJECT

public:
    static constexpr int intervalMs = 50;

    explicit LogBatch(QObject *parent = nullptr);

    // Any thread.
    void add(const QString &text);
    // Any thread: everything added and not handed over yet; empty when there is nothing.
    QString take();

signals:
    // On the batch's thread, with the text added since the last hand-over (never empty).
    void ready(const QString &text);

private:
    void handOver();

    QMutex m_mutex;
    QString m_text;
    bool m_handOverAsked = false;
};
