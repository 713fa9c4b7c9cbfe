// The window as the keyboard and assistive technology meet it: the accessibility tree that Qt
// hands to AT-SPI and UI Automation (roles, names, states, actions, events), the order of Tab,
// the keys that press, tick and choose, and the visible focus mark. Checked on the real window.
#include <QAccessible>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include "windowfixture.h"

namespace {

// Every accessibility event the window raises, while a test looks.
struct EventLog {
    struct Entry {
        QObject *object;
        QAccessible::Event type;
        QString name;  // the object's accessible name when the event was raised
        QAccessible::State changed;
    };
    static QVector<Entry> &entries()
    {
        static QVector<Entry> log;
        return log;
    }
    static void handler(QAccessibleEvent *event)
    {
        QAccessibleInterface *iface = event->accessibleInterface();
        QAccessible::State changed;
        if (event->type() == QAccessible::StateChanged)
            changed = static_cast<QAccessibleStateChangeEvent *>(event)->changedStates();
        entries().append({event->object(), event->type(), iface ? iface->text(QAccessible::Name) : QString(), changed});
    }
    static bool has(QObject *object, QAccessible::Event type, const QString &name = QString())
    {
        for (const Entry &e : entries()) {
            if (e.object == object && e.type == type && (name.isNull() || e.name == name))
                return true;
        }
        return false;
    }
};

// Opened links, in place of the browser.
class LinkRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened.append(url); }
};

QAccessibleInterface *accessible(QWidget *widget)
{
    return QAccessible::queryAccessibleInterface(widget);
}

// The name of the object that has the keyboard focus, as assistive technology reads it.
QString focusedName()
{
    QWidget *focused = QApplication::focusWidget();
    if (!focused)
        return QStringLiteral("<none>");
    QAccessibleInterface *iface = accessible(focused);
    return iface ? iface->text(QAccessible::Name) : QStringLiteral("<no interface>");
}

void key(int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget *target = QApplication::focusWidget();
    QVERIFY(target);
    QTest::keyClick(target, Qt::Key(code), modifiers);
}

QString zh(const char *text)
{
    return QString::fromUtf8(text);
}

const QString kTermsEn = QStringLiteral("I agree to the Privacy Policy and Service Agreement");

}  // namespace

class WindowAccessTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qputenv("MIROVA_RELEASE_URL", "http://127.0.0.1:9/fusion-api");
        // Run by with-atspi.sh: the AT-SPI bridge turns Qt's accessibility on once the event loop
        // runs; the events then come here instead of onto the bus.
        QAccessible::installUpdateHandler(&EventLog::handler);
        QTRY_VERIFY_WITH_TIMEOUT(QAccessible::isActive(), 10000);
    }

    void init() { EventLog::entries().clear(); }

    // Every control of the window in both languages: the role and the name that a screen reader
    // announces. Composite controls (a picture and a text drawn inside an area) are one control
    // and show no parts of their own.
    void tree_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("object");
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("name");
        auto rows = [](const char *lang, const QStringList &names) {
            const QVector<QPair<const char *, QAccessible::Role>> objects{
                {"button_min", QAccessible::Button},        {"button_close", QAccessible::Button},
                {"widget_install", QAccessible::Button},    {"check_term", QAccessible::CheckBox},
                {"widget_layoutcus", QAccessible::Button},  {"edit_pathInst", QAccessible::EditableText},
                {"button_moreInst", QAccessible::Button},   {"edit_pathSpace", QAccessible::EditableText},
                {"button_moreSpace", QAccessible::Button},  {"widget_cur", QAccessible::RadioButton},
                {"widget_all", QAccessible::RadioButton},   {"button_retry", QAccessible::Button},
                {"button_launch", QAccessible::Button},     {"bar_progress", QAccessible::ProgressBar},
                {"label", QAccessible::StaticText},
            };
            for (int i = 0; i < objects.size(); ++i) {
                QTest::addRow("%s %s", lang, objects[i].first)
                    << QString::fromLatin1(lang) << QString::fromLatin1(objects[i].first) << int(objects[i].second)
                    << names[i];
            }
        };
        rows("en-US", {"Minimize", "Close", "Install Now", kTermsEn, "Custom", "Install Folder", "Browse install folder",
                       "Workspace Folder", "Browse workspace folder", "Only the current user",
                       "All users (admin permission required)", "Retry", "Run Mirova Render", "Installation progress",
                       "Mirova Render"});
        rows("zh-CN", {zh("最小化"), zh("关闭"), zh("开始安装"), zh("我已阅读并同意隐私政策和服务协议"), zh("自定义"),
                       zh("安装目录"), zh("浏览安装目录"), zh("工作空间"), zh("浏览工作空间目录"), zh("仅为我安装"),
                       zh("为所有用户安装（需要管理员权限）"), zh("重试"), zh("运行Mirova渲染器"), zh("安装进度"),
                       zh("Mirova渲染器")});
    }
    void tree()
    {
        QFETCH(QString, language);
        QFETCH(QString, object);
        QFETCH(int, role);
        QFETCH(QString, name);
        WindowFixture f(language, language.startsWith(QLatin1String("zh")));
        auto *widget = f.window->findChild<QWidget *>(object);
        QVERIFY(widget);
        QAccessibleInterface *iface = accessible(widget);
        QVERIFY(iface && iface->isValid());
        QCOMPARE(int(iface->role()), role);
        QCOMPARE(iface->text(QAccessible::Name), name);
        if (object.startsWith(QLatin1String("widget_"))) {
            QCOMPARE(iface->childCount(), 0);
            QVERIFY(iface->actionInterface());
            const QStringList actions = iface->actionInterface()->actionNames();
            const QString press = role == QAccessible::RadioButton ? QAccessibleActionInterface::toggleAction()
                                                                   : QAccessibleActionInterface::pressAction();
            QCOMPARE(actions.contains(press), object != QLatin1String("widget_install"));  // off until ticked
        }
    }

    // The install control says it is disabled until the terms are ticked, and says so again
    // when that changes; then it can be pressed through its action.
    void disabledInstallSaysSo()
    {
        WindowFixture f;
        f.fake.elevationResult = platform::kErrorCancelled;
        f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window));
        QTest::mouseClick(f.ui->widget_all, Qt::LeftButton);  // elevated copy: declined, the window stays
        QAccessibleInterface *install = accessible(f.ui->widget_install);
        QVERIFY(install->state().disabled);
        QVERIFY(!install->state().focusable);
        f.ui->check_term->setChecked(true);
        QVERIFY(!install->state().disabled);
        QVERIFY(install->state().focusable);
        bool announced = false;
        for (const EventLog::Entry &e : EventLog::entries())
            announced |= e.object == f.ui->widget_install && e.type == QAccessible::StateChanged && e.changed.disabled;
        QVERIFY(announced);
        install->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_COMPARE(int(f.fake.elevations.size()), 1);
    }

    // The scopes are one group of two radio buttons: exactly one is checked, the keyboard's Tab
    // reaches the checked one only, the arrow keys move the choice, and the state follows.
    void scopeRadioGroup()
    {
        WindowFixture f;
        QAccessibleInterface *cur = accessible(f.ui->widget_cur);
        QAccessibleInterface *all = accessible(f.ui->widget_all);
        QVERIFY(cur->state().checkable && cur->state().checked);
        QVERIFY(all->state().checkable && !all->state().checked);
        QVERIFY(cur->state().focusable && !all->state().focusable);
        QTest::mouseClick(f.ui->widget_all, Qt::LeftButton);
        QVERIFY(!cur->state().checked && all->state().checked);
        QVERIFY(!cur->state().focusable && all->state().focusable);
        QVERIFY(EventLog::has(f.ui->widget_all, QAccessible::StateChanged));
        cur->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QTRY_VERIFY(f.window->run().currentUserOnly());
        QVERIFY(cur->state().checked);
    }

    // Tab follows the reading order over what shows; Space ticks, Return and Space press, the
    // arrows move between the scopes. Everything here is done with the keyboard alone.
    void keyboardOnly()
    {
        WindowFixture f;
        f.fake.elevationResult = platform::kErrorCancelled;
        f.window->show();
        f.window->activateWindow();  // no window manager gives it the keyboard
        QVERIFY(QTest::qWaitForWindowActive(f.window));
        f.ui->button_min->setFocus(Qt::TabFocusReason);
        QStringList order{focusedName()};
        for (int i = 0; i < 8; ++i) {
            key(Qt::Key_Tab);
            order << focusedName();
        }
        // Install Now is off until the terms are ticked; the sentence and its two links are stops.
        QCOMPARE(order, (QStringList{"Minimize", "Close", kTermsEn, kTermsEn, kTermsEn, kTermsEn, "Custom",
                                     "Install Folder", "Browse install folder"}));

        // Custom opens with Return, and the panel's controls join the order.
        f.ui->widget_layoutcus->setFocus(Qt::TabFocusReason);
        key(Qt::Key_Return);
        QVERIFY(!f.ui->widget_custom->isHidden());
        QVERIFY(accessible(f.ui->widget_layoutcus)->state().expanded);
        f.ui->button_moreInst->setFocus(Qt::TabFocusReason);
        order = QStringList{};
        for (int i = 0; i < 4; ++i) {
            key(Qt::Key_Tab);
            order << focusedName();
        }
        QCOMPARE(order, (QStringList{"Workspace Folder", "Browse workspace folder", "Only the current user", "Minimize"}));
        // (The fixture's default workspace lies outside its one drive: the field's check refused it
        // on the way through. A workspace on the drive clears that.)
        f.ui->edit_pathSpace->setText(QString(f.scratch.path() + "/Space").replace('/', '\\'));
        f.window->commitTypedFolder(false);
        QVERIFY(!f.window->pathError());

        // Arrows choose the scope.
        f.ui->widget_cur->setFocus(Qt::TabFocusReason);
        key(Qt::Key_Right);
        QVERIFY(!f.window->run().currentUserOnly());
        QVERIFY(f.ui->widget_all->hasFocus());
        key(Qt::Key_Up);
        QVERIFY(f.window->run().currentUserOnly());
        key(Qt::Key_Down);
        QVERIFY(!f.window->run().currentUserOnly());

        // Space closes the panel again.
        f.ui->widget_layoutcus->setFocus(Qt::TabFocusReason);
        key(Qt::Key_Space);
        QVERIFY(f.ui->widget_custom->isHidden());
        QVERIFY(accessible(f.ui->widget_layoutcus)->state().collapsed);

        // The terms: Space ticks; then Install Now takes its place in the order, before them.
        f.ui->check_term->setFocus(Qt::TabFocusReason);
        key(Qt::Key_Space);
        QVERIFY(f.ui->check_term->isChecked());
        QVERIFY(f.ui->widget_install->isEnabled());
        key(Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(focusedName(), QStringLiteral("Install Now"));
        key(Qt::Key_Return);  // all users: the elevated copy is asked for (declined here)
        QCOMPARE(int(f.fake.elevations.size()), 1);

        // Return presses a push button too.
        QSignalSpy minimise(f.ui->button_min, &QAbstractButton::clicked);
        f.ui->button_min->setFocus(Qt::TabFocusReason);
        key(Qt::Key_Return);
        QCOMPARE(minimise.count(), 1);
    }

    // The links of the terms sentence are reached with Tab and opened with Return.
    void termsLinksByKeyboard()
    {
        WindowFixture f;
        LinkRecorder browser;
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
        f.window->show();
        f.window->activateWindow();  // no window manager gives it the keyboard
        QVERIFY(QTest::qWaitForWindowActive(f.window));
        f.ui->check_term->setFocus(Qt::TabFocusReason);
        // The sentence, then each link: the focused link is selected and opens with Return.
        QStringList stops;
        for (int i = 0; i < 4; ++i) {
            key(Qt::Key_Tab);
            stops << QApplication::focusWidget()->objectName() + QLatin1Char('/') + f.ui->label_conditions->selectedText();
            if (!f.ui->label_conditions->selectedText().isEmpty())
                key(Qt::Key_Return);
        }
        QCOMPARE(stops, (QStringList{"label_conditions/", "label_conditions/Privacy Policy",
                                     "label_conditions/Service Agreement", "widget_layoutcus/"}));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QCOMPARE(browser.opened.size(), 2);
        QVERIFY2(browser.opened[0].path().endsWith(QLatin1String("/privacy-policy")), qPrintable(browser.opened[0].toString()));
        QVERIFY(browser.opened[1].path().endsWith(QLatin1String("/service-agreement")));
    }

    // A new status or message is announced to assistive technology with its text; the progress
    // bar reports its value.
    void messagesAnnounced()
    {
        WindowFixture f;
        f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window));
        // A folder message under the install field.
        f.ui->edit_pathInst->setText(QStringLiteral("Q:\\Games\\Mirova Render"));
        f.window->commitTypedFolder(true);
        QVERIFY(EventLog::has(f.ui->label_warnInstall, QAccessible::Alert, QStringLiteral("The file path does not exist.")));
        // The run's states.
        emit f.window->run().runStarted();
        QVERIFY(EventLog::has(f.ui->label_info, QAccessible::Alert, QStringLiteral("Downloading...")));
        f.window->showDownloadFailed(-1);
        QVERIFY(EventLog::has(f.ui->label_info, QAccessible::Alert,
                              QStringLiteral("Disconnected, Click the button above to retry")));
        emit f.window->run().runStarted();  // a retry: the new run shows the bar again
        emit f.window->run().installing();
        QVERIFY(EventLog::has(f.ui->label_info, QAccessible::Alert, QStringLiteral("Installing...Please Wait")));
        emit f.window->run().progressChanged(160);
        QVERIFY(EventLog::has(f.ui->bar_progress, QAccessible::ValueChanged));
        QCOMPARE(accessible(f.ui->bar_progress)->valueInterface()->currentValue().toInt(), 160);
        emit f.window->run().extractionEnded();
        QTest::keyClick(f.window, Qt::Key_Shift);  // a keyboard user
        emit f.window->run().finished();
        QVERIFY(EventLog::has(f.ui->label_tip, QAccessible::Alert, QStringLiteral("Installation Complete")));
        // The finished installer hands the keyboard to its one remaining action.
        QCOMPARE(f.window->focusWidget(), f.ui->button_launch);
    }

    // The focused control shows a mark when the keyboard moved there, not after a mouse click,
    // and the mark surrounds the control.
    void focusMark()
    {
        WindowFixture f;
        f.window->show();
        f.window->activateWindow();  // no window manager gives it the keyboard
        QVERIFY(QTest::qWaitForWindowActive(f.window));
        auto visibleMark = [&f]() -> QWidget * {
            for (QWidget *w : f.window->findChildren<QWidget *>(QStringLiteral("focus_mark"))) {
                if (w->isVisible())
                    return w;
            }
            return nullptr;
        };
        QVERIFY(!visibleMark());
        f.ui->button_min->setFocus(Qt::TabFocusReason);
        key(Qt::Key_Tab);  // to the close button
        QWidget *mark = visibleMark();
        QVERIFY(mark);
        const QRect close(f.ui->button_close->mapTo(f.window, QPoint(0, 0)), f.ui->button_close->size());
        QVERIFY(mark->geometry().contains(close));
        QVERIFY(mark->geometry().width() <= close.width() + 8);
        QTest::mouseClick(f.ui->check_term, Qt::LeftButton);
        QVERIFY(!visibleMark());
    }
};

QTEST_MAIN(WindowAccessTest)
#include "test_window_access.moc"
