#include "window/focusmark.h"

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPainter>

namespace {

constexpr int kGap = 3;  // between the control and the frame, so a blue button keeps its edge

}  // namespace

FocusMark::FocusMark(QWidget *window)
    : QWidget(window)
{
    setObjectName(QStringLiteral("focus_mark"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
    // Key and mouse presses anywhere in the application decide whether the keyboard is in use;
    // moves and resizes of the focused control (or its panels) move the mark.
    qApp->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { follow(now); });
}

void FocusMark::follow(QWidget *focused)
{
    mTarget = focused;
    place();
}

void FocusMark::place()
{
    QWidget *window = parentWidget();
    const bool markable = mTarget && mTarget->window() == window && mTarget->isVisible()
        && !qobject_cast<QLineEdit *>(mTarget.data());
    if (!mKeyboardInUse || !markable) {
        hide();
        return;
    }
    const QRect control(mTarget->mapTo(window, QPoint(0, 0)), mTarget->size());
    setGeometry(control.adjusted(-kGap, -kGap, kGap, kGap) & window->rect());
    raise();
    show();
    update();
}

bool FocusMark::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        if (!mKeyboardInUse) {
            mKeyboardInUse = true;
            place();
        }
        break;
    case QEvent::MouseButtonPress:
        if (mKeyboardInUse) {
            mKeyboardInUse = false;
            place();
        }
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        if (mTarget && watched != this && watched->isWidgetType()
            && (watched == mTarget || static_cast<QWidget *>(watched)->isAncestorOf(mTarget))) {
            place();
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void FocusMark::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // White at the strength of the window's brighter texts, with the 4 px rounding of its buttons.
    painter.setPen(QPen(QColor(255, 255, 255, 190), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
}
