// The window for the keyboard and for assistive technology: names of the picture buttons and the
// fields, the drawn controls made real ones, the order of Tab, Return on push buttons, the focus
// mark, and the announcement of new messages. The look stays the form's.
#include "window/mainwindow.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QKeyEvent>
#include <QLabel>
#include <QTextDocumentFragment>

#include "ui_mainwindow.h"
#include "window/clickarea.h"
#include "window/focusmark.h"

namespace {

// Return and Enter press a push button as Space does. Qt gives them to a window's buttons only in
// dialogs (auto-default buttons), and making these auto-default would change how they are drawn.
class ReturnPresses final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            || (key->modifiers() & ~Qt::KeypadModifier) || key->isAutoRepeat())
            return false;
        static_cast<QAbstractButton *>(watched)->click();
        return true;
    }
};

}  // namespace

void MainWindow::initAccessibility()
{
    // The drawn controls, named by the texts they show.
    mInstallArea = new ClickArea(ui->widget_install, ClickArea::Kind::Button, ui->label_instext->text());
    mCustomArea = new ClickArea(ui->widget_layoutcus, ClickArea::Kind::Expander, ui->label_cus->text());
    mCurrentUserArea = new ClickArea(ui->widget_cur, ClickArea::Kind::Radio, ui->label_cur->text());
    mAllUsersArea = new ClickArea(ui->widget_all, ClickArea::Kind::Radio, ui->label_all->text());
    mCurrentUserArea->setChecked(mRun.currentUserOnly());
    mAllUsersArea->setChecked(!mRun.currentUserOnly());
    ClickArea::setGroup({mCurrentUserArea, mAllUsersArea});
    // The areas' key presses end where their clicks end (the event filter, for the mouse).
    connect(mInstallArea, &ClickArea::activated, this, &MainWindow::on_button_install_clicked);
    connect(mCustomArea, &ClickArea::activated, this, &MainWindow::on_button_custom_clicked);
    connect(mCurrentUserArea, &ClickArea::activated, this, &MainWindow::on_button_cur_clicked);
    connect(mAllUsersArea, &ClickArea::activated, this, &MainWindow::on_button_all_clicked);

    // Picture buttons and fields: a name of their own, or that of the label beside them.
    ui->button_min->setAccessibleName(tr("Minimize"));
    ui->button_close->setAccessibleName(tr("Close"));
    ui->button_moreInst->setAccessibleName(tr("Browse install folder"));
    ui->button_moreSpace->setAccessibleName(tr("Browse workspace folder"));
    ui->edit_pathInst->setAccessibleName(ui->label_install->text());
    ui->edit_pathSpace->setAccessibleName(ui->label_workspace->text());
    ui->bar_progress->setAccessibleName(tr("Installation progress"));
    ui->label->setAccessibleName(tr("Mirova Render"));  // the banner's picture shows the product's name

    // The folder fields are reached with Tab as well (a click alone could reach them before).
    ui->edit_pathInst->setFocusPolicy(Qt::StrongFocus);
    ui->edit_pathSpace->setFocusPolicy(Qt::StrongFocus);
    // The links of the terms sentence and of the help line: Tab moves from link to link, Return
    // opens one. Tab only, so that a click on the text still leaves the focus where it is.
    for (QLabel *links : {ui->label_conditions, ui->label_tip}) {
        links->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        links->setFocusPolicy(Qt::TabFocus);
    }
    ui->label_tip->setFocusPolicy(Qt::NoFocus);  // a stop only while it shows a link (announce)

    auto *returnPresses = new ReturnPresses(this);
    for (QAbstractButton *button : {ui->button_min, ui->button_close, ui->button_retry, ui->button_moreInst,
                                    ui->button_moreSpace, ui->button_launch})
        button->installEventFilter(returnPresses);

    // Reading order: the title strip, the install control (or Retry in its place) with the help
    // line, the terms, Custom, then the folder rows and the scopes, and the launch at the end.
    // Hidden and disabled controls are passed by.
    const QVector<QWidget *> order{ui->button_min,      ui->button_close,     ui->widget_install, ui->button_retry,
                                   ui->label_tip,       ui->check_term,       ui->label_conditions,
                                   ui->widget_layoutcus, ui->edit_pathInst,   ui->button_moreInst,
                                   ui->edit_pathSpace,  ui->button_moreSpace, ui->widget_cur,     ui->widget_all,
                                   ui->button_launch};
    for (int i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);

    mFocusMark = new FocusMark(this);
}

void MainWindow::offerFocus(QWidget *control)
{
    if (mFocusMark && mFocusMark->keyboardInUse())
        control->setFocus(Qt::OtherFocusReason);
}

void MainWindow::setTermsName(const QString &termsHtml)
{
    // The check box's own text is empty: the sentence beside it is what the user agrees to.
    ui->check_term->setAccessibleName(QTextDocumentFragment::fromHtml(termsHtml).toPlainText().trimmed());
}

void MainWindow::announce(QLabel *message)
{
    if (message == ui->label_tip)
        message->setFocusPolicy(message->text().contains(QLatin1String("<a ")) ? Qt::TabFocus : Qt::NoFocus);
    if (message->isHidden() || message->text().isEmpty())
        return;
    // The name carries the text. A text shown again unchanged raises no change of its own, and
    // screen readers speak alerts at once, wherever the focus is.
    QAccessibleEvent nameChanged(message, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&nameChanged);
    QAccessibleEvent alert(message, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}
