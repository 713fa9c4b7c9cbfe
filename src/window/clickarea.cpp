#include "window/clickarea.h"

#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

namespace {

// One control as assistive technology reads it: the area's name and state, its press action,
// and no children (the picture and the text it is drawn with are part of it, not controls).
class AccessibleClickArea final : public QAccessibleWidget
{
public:
    AccessibleClickArea(QWidget *widget, ClickArea *area)
        : QAccessibleWidget(widget, area->kind() == ClickArea::Kind::Radio ? QAccessible::RadioButton : QAccessible::Button)
        , mArea(area)
    {
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        if (state.disabled)
            state.focusable = false;  // the keyboard passes a disabled control by
        if (!mArea)
            return state;
        switch (mArea->kind()) {
        case ClickArea::Kind::Radio:
            state.checkable = true;
            state.checked = mArea->isChecked();
            break;
        case ClickArea::Kind::Expander:
            state.expandable = true;
            state.expanded = mArea->isChecked();
            state.collapsed = !mArea->isChecked();
            break;
        case ClickArea::Kind::Button:
            break;
        }
        return state;
    }

    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    QStringList actionNames() const override
    {
        QStringList names;
        if (widget()->isEnabled() && mArea)
            names << activation();
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &actionName) override
    {
        if (actionName == activation() && mArea) {
            // Later, as a click of a push button's press action comes: the reaction may run the
            // whole installation in nested event loops, and the caller waits for an answer.
            QMetaObject::invokeMethod(mArea.data(), &ClickArea::activate, Qt::QueuedConnection);
            return;
        }
        QAccessibleWidget::doAction(actionName);
    }

    QStringList keyBindingsForAction(const QString &actionName) const override
    {
        if (actionName == activation())
            return {QStringLiteral("Space"), QStringLiteral("Return")};
        return QAccessibleWidget::keyBindingsForAction(actionName);
    }

private:
    QString activation() const
    {
        return mArea && mArea->kind() == ClickArea::Kind::Radio ? QAccessibleActionInterface::toggleAction()
                                                                : QAccessibleActionInterface::pressAction();
    }

    QPointer<ClickArea> mArea;
};

QAccessibleInterface *clickAreaInterface(const QString &, QObject *object)
{
    if (ClickArea *area = ClickArea::of(object))
        return new AccessibleClickArea(static_cast<QWidget *>(object), area);
    return nullptr;
}

}  // namespace

ClickArea::ClickArea(QWidget *area, Kind kind, const QString &name)
    : QObject(area)
    , mKind(kind)
{
    installAccessibility();
    area->setAccessibleName(name);
    // Tab only: a click on the area keeps the focus where it is, as before (a folder field being
    // edited commits only when the user leaves it).
    area->setFocusPolicy(Qt::TabFocus);
    area->installEventFilter(this);
    // An interface made for the area before it became a control would stay in Qt's cache.
    QAccessibleInterface *earlier = QAccessible::queryAccessibleInterface(area);
    if (earlier && !dynamic_cast<AccessibleClickArea *>(earlier))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(earlier));
}

ClickArea *ClickArea::of(const QObject *widget)
{
    if (!widget || !widget->isWidgetType())
        return nullptr;
    return widget->findChild<ClickArea *>(QString(), Qt::FindDirectChildrenOnly);
}

QWidget *ClickArea::area() const
{
    return static_cast<QWidget *>(parent());
}

void ClickArea::setChecked(bool on)
{
    if (mKind == Kind::Radio)
        area()->setFocusPolicy(on ? Qt::TabFocus : Qt::NoFocus);
    if (mChecked == on)
        return;
    mChecked = on;
    QAccessible::State changed;
    if (mKind == Kind::Expander) {
        changed.expanded = true;
        changed.collapsed = true;
    } else {
        changed.checked = true;
    }
    QAccessibleStateChangeEvent event(area(), changed);
    QAccessible::updateAccessibility(&event);
}

void ClickArea::setGroup(const QVector<ClickArea *> &group)
{
    for (ClickArea *member : group) {
        member->mGroup = group;
        member->area()->setFocusPolicy(member->mChecked ? Qt::TabFocus : Qt::NoFocus);
    }
}

void ClickArea::activate()
{
    if (area()->isEnabled())
        emit activated();
}

void ClickArea::installAccessibility()
{
    static bool installed = false;
    if (!installed) {
        QAccessible::installFactory(&clickAreaInterface);
        installed = true;
    }
}

bool ClickArea::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != area() || event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->modifiers() & ~Qt::KeypadModifier)
        return false;  // Shift+Tab and shortcuts go their way
    switch (key->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!key->isAutoRepeat())
            activate();
        return true;
    case Qt::Key_Left:
    case Qt::Key_Up:
        if (mGroup.isEmpty())
            return false;
        moveInGroup(-1);
        return true;
    case Qt::Key_Right:
    case Qt::Key_Down:
        if (mGroup.isEmpty())
            return false;
        moveInGroup(1);
        return true;
    default:
        return false;
    }
}

void ClickArea::moveInGroup(int step)
{
    const int count = int(mGroup.size());
    const int next = (int(mGroup.indexOf(this)) + step + count) % count;
    ClickArea *chosen = mGroup[next];
    chosen->activate();
    chosen->area()->setFocus(Qt::TabFocusReason);
}
