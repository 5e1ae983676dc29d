// Shared fixtures of the caption dialog tests: an engine with a real DVD stream, widgets found by name, typing, screenshots.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPalette>
#include <QRect>
#include <QString>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "engine/SubtitleProcessor.h"
#include "support/CapturingEngine.h"
#include "support/StreamLoading.h"

// The 60 captions of a VobSub stream made by other tools (720 x 576, 25 fps), with a target list.
class LoadedEngine {
public:
    explicit LoadedEngine(const char *stream = "pal_spumux_ffenc.idx")
    {
        loadError = loadStream(cap.engine, interopPath(stream));
        if (loadError.isEmpty())
            cap.engine.scanSubtitles();
    }

    SubtitleProcessor &engine() { return cap.engine; }

    CapturingEngine cap{CapturingEngine::Active};
    QString loadError;
};

template <typename T>
T *child(QWidget &parent, const char *name)
{
    T *found = parent.findChild<T *>(QString::fromUtf8(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Shown and active, so that fields take the keyboard focus and Tab and Return reach the dialog.
inline void showActive(QWidget &window)
{
    window.show();
    QApplication::setActiveWindow(&window);
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

// Replaces the field's text key by key, as a user who selects all and types.
inline void typeInto(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    edit->selectAll();
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Delete);
    else
        QTest::keyClicks(edit, text);
}

// Whether a field shows its whole text: scrolled to its first character or to its last, it looks
// the same. The field must not have the focus, whose cursor would differ.
inline bool showsWholeText(QLineEdit *edit)
{
    EXPECT_FALSE(edit->hasFocus());
    const int position = edit->cursorPosition();
    edit->setCursorPosition(int(edit->text().size()));
    const QImage atEnd = edit->grab().toImage();
    edit->setCursorPosition(0);
    const QImage atStart = edit->grab().toImage();
    edit->setCursorPosition(position);
    return atEnd == atStart;
}

inline QColor fieldColour(const QWidget *field)
{
    return field->palette().color(QPalette::Base);
}

inline const QColor errorColour(225, 172, 172);
inline const QColor warningColour(255, 255, 192);

// Answers the next message box with Ok, keeping its title and text.
struct MessageBoxAnswer {
    void arm()
    {
        QTimer::singleShot(0, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                title = box->windowTitle();
                text = box->text();
                box->accept();
            }
        });
    }
    QString title;
    QString text;
};

// Pixels inside a rectangle (cut to the image) that pass a test of their colour.
template <typename Test>
int countPixels(const QImage &image, const QRect &area, Test test)
{
    int count = 0;
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (test(image.pixel(x, y)))
                ++count;
    return count;
}

// Pixels of a caption drawn on the preview: the screen area behind it is blue to black, so anything
// with red in it inside the caption's rectangle is the caption (or its green frame, which has none).
inline int captionPixels(const QImage &image, const QRect &area)
{
    return countPixels(image, area, [](QRgb pixel) { return qRed(pixel) > 60; });
}
