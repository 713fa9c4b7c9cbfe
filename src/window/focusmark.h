#pragma once

#include <QPointer>
#include <QWidget>

// The visible focus of the keyboard: a light rounded frame drawn around the focused control of
// one window, over everything else in it. The form's own styles remove Qt's focus rectangles, and
// they stay untouched: the mark is a widget of its own that lets the mouse through.
//
// It shows only while the keyboard is in use (a key was pressed since the last mouse press), so a
// mouse user sees the window exactly as designed. Folder fields are left out: a focused field
// already has its blue frame.
class FocusMark final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY(FocusMark)

public:
    explicit FocusMark(QWidget *window);

    // A key was pressed since the last mouse press.
    [[nodiscard]] bool keyboardInUse() const { return mKeyboardInUse; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void follow(QWidget *focused);
    void place();

    QPointer<QWidget> mTarget;
    bool mKeyboardInUse = false;
};
