#pragma once

// The window's click areas (scope, custom panel, install) react to a released left button, as a
// user's mouse gives it; tests and the screenshot program click them this way.

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>

inline void clickArea(QWidget *area)
{
    const QPointF centre(area->width() / 2.0, area->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, centre, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(area, &press);
    QCoreApplication::sendEvent(area, &release);
}
