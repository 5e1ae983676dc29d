// A one-line label that shows a text too long for it cut off with "…", and the whole line as its tool tip.
#pragma once

#include <QLabel>
#include <QString>

class QEvent;
class QPaintEvent;

// text() is the whole text as set; only the painting is cut. The label claims no width for its text,
// so a long line never widens the window.
class ElidingLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ElidingLabel(QWidget *parent = nullptr);

    // What the label shows at its present width: the text, or its start with "…".
    QString shownText() const;
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};
