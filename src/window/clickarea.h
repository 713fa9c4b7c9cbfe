#pragma once

#include <QObject>
#include <QVector>

class QWidget;

// A plain widget that the form draws as a control (a styled area with a picture and a text
// label inside: "Install Now", "Custom", the two scopes) made a real control for the keyboard
// and for assistive technology. The area joins the Tab order (Tab only: a mouse click still
// leaves the focus where it was), Space and Return press it, and the arrow keys move within a
// radio group. Assistive technology sees one button or radio button with the area's accessible
// name, its state (disabled, checked, expanded) and its press action, not the parts it is drawn
// with. The mouse stays with the window's own event filter; both end in `activated`.
class ClickArea final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(ClickArea)

public:
    enum class Kind {
        Button,    // a push button
        Expander,  // a push button that opens and closes a panel
        Radio,     // one choice of a group, see setGroup
    };

    // Becomes a child of `area`; `name` is what assistive technology announces.
    ClickArea(QWidget *area, Kind kind, const QString &name);

    // The click area of a widget, if it has one.
    [[nodiscard]] static ClickArea *of(const QObject *widget);

    [[nodiscard]] Kind kind() const { return mKind; }
    [[nodiscard]] QWidget *area() const;

    // Radio: chosen. Expander: the panel is open. Assistive technology hears of every change.
    [[nodiscard]] bool isChecked() const { return mChecked; }
    void setChecked(bool on);

    // The radio buttons of one group, in the order the arrow keys move through them. Only the
    // chosen one is a Tab stop, as in any radio group.
    static void setGroup(const QVector<ClickArea *> &group);

    // What a click does: emits `activated` while the area is enabled.
    void activate();

    // Registers, once per process, the accessibility interface of click areas with Qt.
    static void installAccessibility();

signals:
    void activated();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void moveInGroup(int step);

    Kind mKind;
    bool mChecked = false;
    QVector<ClickArea *> mGroup;
};
