// The window's form, its set-up, restyling, languages and translation, checked on the real window.
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include "windowfixture.h"

namespace {

// Expected style of the two frames, widget_editInst and widget_editSpace. Style sheets are
// compared as plain strings, so a changed space or line break fails the test even when the look
// stays the same.
const char *const kFieldFrame = "QWidget#widget\n{\nbackground: transparent;\nborder-radius: 4px;\n}\n";
// Look of a path field that has neither focus nor a message. The table expects it for both fields
// after set-up, and editStyles() checks that an unfocused field still begins with the same
// selector.
const char *const kEdit =
    "QLineEdit\n{\nbackground: rgba(255, 255, 255, 0.03);\ncolor:white;\nfont: 9pt Microsoft YaHei;\nborder:0px;\n}\n\n"
    "QLineEdit::hover\n{\nbackground: rgba(255, 255, 255, 0.06);\ncolor:white;\nfont: 9pt Microsoft YaHei;\nborder:0px;\n}\n";
// Shared by button_retry and button_launch. It has no selector, so Qt applies the declarations to
// the widget that carries them.
const char *const kBlueButton =
    "background:  #0078FF;\nborder-radius: 4px;\nborder-image:none;\ncolor:white;\nfont: 600 9pt \"Microsoft YaHei\";";
// Builds the expected style of a browse button from its object name. One arg() call replaces all
// three "%1" markers, so the normal, hover and pressed rules name the same button.
QString moreButton(const char *name)
{
    return QStringLiteral("QPushButton#%1\n{\nbackground: rgba(255, 255, 255, 0.03);\nborder: 0px;\nborder-radius: 0px "
                          "4px 0px 0px;\n}\nQPushButton#%1:hover\n{\nbackground: rgba(255, 255, 255, 0.06);\nborder: "
                          "0px;\nborder-radius: 0px 4px 0px 0px;\n}\nQPushButton#%1:pressed\n{\nbackground: rgba(255, "
                          "255, 255, 0.1);\nborder: 0px;\nborder-radius: 0px 4px 0px 0px;\n}")
        .arg(QLatin1String(name));
}

// The Chinese translation: every source text and its translation.
const QVector<QPair<QString, QString>> &translationTable()
{
    // Opening tags common to the two rich-text entries. They must stand before the table, whose
    // first entries are concatenated from them while it is initialised on the first call.
    static const QString p = QStringLiteral("<p style=\"color: rgba(255, 255, 255, 0.4);\">");
    static const QString a = QStringLiteral("<a style=\"color: rgba(255, 255, 255, 0.4);\" ");
    // A source text is a lookup key and must match the translation file character for character,
    // tags and placeholders included. The "%1" and "%2" marks stay unfilled here, because
    // translationFile() compares the raw entries. A filled-in line is checked in
    // codeTextsTranslated().
    static const QVector<QPair<QString, QString>> table{
        {p + "Having trouble?" + a + "href=\"%1\">Click here to download full package</a></p>",
         p + QString::fromUtf8("遇到问题？") + a + QString::fromUtf8("href=\"%1\">点击下载完整安装包</a></p>")},
        {p + "I agree to the " + a + "href=\"%1\">Privacy Policy</a> and " + a + "href=\"%2\">Service Agreement</a></p>",
         p + QString::fromUtf8("我已阅读并同意") + a + QString::fromUtf8("href=\"%1\">隐私政策</a>和") + a
             + QString::fromUtf8("href=\"%2\">服务协议</a></p>")},
        {"All users (admin permission required)", QString::fromUtf8("为所有用户安装（需要管理员权限）")},
        {"Another installation is already in progress. Please wait for it to finish and then try again.",
         QString::fromUtf8("已有安装程序正在运行中，请等待完成后重试。")},
        {"The installation lock cannot be used. Run the installer as an administrator, or restart the computer.",
         QString::fromUtf8("安装锁不可用，请以管理员身份运行安装程序，或重启计算机后重试。")},
        {"Can't change workspace during cover install. Migrate later in Preference.",
         QString::fromUtf8("覆盖安装不支持修改工作空间目录，请安装后从偏好设置中迁移。")},
        {"Custom", QString::fromUtf8("自定义")},
        {"Mirova Render", QString::fromUtf8("Mirova渲染器")},
        {"Mirova Render Dev", QString::fromUtf8("Mirova渲染器 Dev")},
        {"Mirova Render Preview", QString::fromUtf8("Mirova渲染器 抢鲜版")},
        {"Mirova Render Test", QString::fromUtf8("Mirova渲染器 Test")},
        {"Mirova Render is running, please close it and try again.",
         QString::fromUtf8("Mirova渲染器正在运行中，请关闭后重试安装。")},
        {"Disconnected, Click the button above to retry", QString::fromUtf8("已断开连接，点击上方按钮重试")},
        {"Downloading...", QString::fromUtf8("下载中...")},
        {"Downloading...%1%, %2%3", QString::fromUtf8("下载中...%1%, %2%3")},
        {"Install Folder", QString::fromUtf8("安装目录")},
        {"Install Now", QString::fromUtf8("开始安装")},
        {"Installation Complete", QString::fromUtf8("安装完成")},
        {"Installation failed", QString::fromUtf8("安装失败")},
        {"Some files could not be replaced because they are in use (%1). Close Mirova Render and the programs "
         "using them, then retry.",
         QString::fromUtf8("部分文件正在使用中，无法替换（%1）。请关闭 Mirova Render 及正在使用这些文件的程序，然后重试。")},
        {"Installing...Please Wait", QString::fromUtf8("安装中...请稍候")},
        {"Insufficient permissions.", QString::fromUtf8("权限不足，请选择其它位置。")},
        {QString::fromUtf8("Insufficient\u00a0permissions"), QString::fromUtf8("权限不足")},
        {"Not enough space on the disk.", QString::fromUtf8("磁盘空间不足，请选择其他位置。")},
        {"Only the current user", QString::fromUtf8("仅为我安装")},
        {"Retry", QString::fromUtf8("重试")},
        {"Run Mirova Render", QString::fromUtf8("运行Mirova渲染器")},
        {"The file path does not exist.", QString::fromUtf8("路径不存在，请重新选择。")},
        {"The file path is too long.", QString::fromUtf8("文件路径过长，请选择其他位置。")},
        {"UnknownError", QString::fromUtf8("未知错误")},
        {"Unsupported characters.", QString::fromUtf8("路径包含非法字符，请重新选择。")},
        {"Workspace Folder", QString::fromUtf8("工作空间")},
        {"cant use net disk", QString::fromUtf8("不能使用网络盘")},
    };
    return table;
}

// Names of the siblings in `parent`, bottom to top, restricted to `names`.
QStringList stacking(QWidget *parent, const QStringList &names)
{
    // QObject::children() lists siblings in the order they are stacked: raise() moves a widget to
    // the end, lower() to the front. Picking out the wanted names in that order therefore gives
    // their order from bottom to top. A missing widget makes the result shorter, so the caller's
    // comparison fails for it too.
    QStringList order;
    for (QObject *child : parent->children()) {
        if (names.contains(child->objectName()))
            order.append(child->objectName());
    }
    return order;
}

}  // namespace

// Qt Test runs each private slot as a test and pairs a slot named with "_data" with its namesake,
// which then runs once per row. Tests that need a window construct their own WindowFixture, so
// what one test shows, hides or restyles does not reach the next. A failed QCOMPARE or QVERIFY
// leaves the current function at once.
class WindowFormTest : public QObject {
    Q_OBJECT

private slots:
    // Fills the rows for widgetTable(). The columns have to be declared before the first row, and
    // their names and types must agree with the QFETCH lines there.
    void widgetTable_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("parentName");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<bool>("hand");
        QTest::addColumn<QString>("styleSheet");
        QTest::addColumn<QString>("text");

        // Adds one row. The widget's name serves both as row tag and as first column, so a failure
        // report names the widget. The values are streamed in the order of the columns above; a
        // swap would put them under the wrong name or stop the test on a type mismatch.
        auto row = [](const char *name, const char *cls, const char *parent, QRect geometry, bool hand,
                      const QString &style, const QString &text = QString()) {
            QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(cls) << QString::fromLatin1(parent)
                                << geometry << hand << style << text;
        };
        // Font line shared by many labels. Rows whose sheet spells the font differently, such as
        // label_cus without the space after the colon, write it out because the comparison is
        // literal.
        const QString w9 = QStringLiteral("font: 9pt Microsoft YaHei;");
        // Geometries are relative to the parent named in the row. This upper panel is 280 high and
        // widget_select below starts at y 280 with 88, which together gives the window height of
        // 368 checked in readyState().
        row("widget_back", "QWidget", "centralwidget", {0, 0, 650, 280}, false, "");
        // The two title buttons meet without a gap and end at the window's right edge: 586 + 32 =
        // 618, and 618 + 32 = 650.
        row("button_min", "QPushButton", "widget_back", {586, 0, 32, 31}, true,
            "QPushButton#button_min {\nborder: 0px;\nborder-radius: 0px 4px 0px 0px;\n }\n\nQPushButton#button_min::hover "
            "{\nborder: 0px;\nborder-radius: 0px 4px 0px 0px;\nbackground-color:rgba(255, 255, 255, 0.06);\n }");
        row("button_close", "QPushButton", "widget_back", {618, 0, 32, 31}, true,
            "\nQPushButton#button_close\n{\nborder: 0px;\nborder-radius: 0px 4px 0px 0px;\n}\n\nQPushButton#button_close::"
            "hover\n{\nborder: 0px;\nborder-radius: 0px 4px 0px 0px;\nbackground-color: red;\n}\n\nQPushButton#button_"
            "close::disabled\n{\nborder: 5px;\nborder-radius: 0px 4px 0px 0px;\n}\n");
        row("check_term", "QCheckBox", "widget_back", {162, 249, 16, 16}, true,
            "QCheckBox::indicator {\n\n    width:14px;\n    height:14px;\n}\nQCheckBox::indicator:unchecked\n{\n\timage: "
            "url(:/image/checkbox_off.png);\n}\n\nQCheckBox::indicator:checked\n{\n\timage: url(:/image/checkbox_on.png);\n}\n");
        row("label", "QLabel", "widget_back", {0, 0, 650, 280}, false, "border-image: url(:/image/bg_en.png);");
        row("label_tip", "QLabel", "widget_back", {165, 246, 320, 20}, false, "color:rgba(255, 255, 255, 0.25);\n" + w9);
        // The asterisk tells widgetTable() to skip the text, which holds links put in by code.
        // languages() checks its content instead.
        row("label_conditions", "QLabel", "widget_back", {183, 246, 311, 21}, false, "color:white;\n" + w9, "*");
        row("widget_drag", "QWidget", "widget_back", {0, 0, 571, 31}, false, "background-color:transparent;");
        // The hand cursor belongs to this area and not to the two labels inside it, so their rows
        // say false.
        row("widget_layoutcus", "QWidget", "widget_back", {552, 244, 75, 24}, true, "");
        row("label_cus", "QLabel", "widget_layoutcus", {2, 0, 51, 24}, false, "color:white;\nfont:9pt Microsoft YaHei;",
            "Custom");
        row("label_cusicon", "QLabel", "widget_layoutcus", {56, 1, 20, 20}, false, "image:url(:/image/chevron_down.png)");
        // Expected in its disabled look, with alpha 0.3 and the greyed shield, because the terms
        // are not ticked after set-up. The same values appear in the "off" row of
        // installEnabled_data().
        row("widget_install", "QWidget", "widget_back", {265, 185, 120, 38}, true,
            "QWidget#widget_install\n{\nbackground-color:rgba(0, 120, 255, 0.3);\nborder-radius: 4px;\n}\n");
        row("label_insicon", "QLabel", "widget_install", {10, 7, 24, 24}, false,
            "image: url(:/image/shield_disable.png);");
        // The x of 25 is the place without a shield. Once the shield shows, languages() expects
        // 36.
        row("label_instext", "QLabel", "widget_install", {25, 0, 70, 36}, false,
            "color:rgba(255, 255, 255, 0.3);\nfont:600 9pt Microsoft YaHei;", "Install Now");
        // Has the same rectangle as widget_install, so it takes that button's place when shown. It
        // starts hidden and is stacked above it.
        row("button_retry", "QPushButton", "widget_back", {265, 185, 120, 38}, true, kBlueButton, "Retry");
        row("label_version", "QLabel", "widget_back", {265, 80, 120, 16}, false,
            "color:rgba(255, 255, 255, 0.4);\nfont: 8pt \"Microsoft YaHei\";");
        row("widget_select", "QWidget", "centralwidget", {0, 280, 650, 88}, false,
            "QWidget#widget_select\n{\nbackground: #1D2129;\n}\n");
        row("widget_path", "QWidget", "widget_select", {0, 0, 650, 88}, false, "");
        row("widget_editInst", "QWidget", "widget_path", {170, 32, 438, 26}, false, kFieldFrame);
        // The field beside it ends at 405 and this button starts at 406, leaving one pixel between
        // them. It ends at 436, inside the frame's width of 438.
        row("button_moreInst", "QPushButton", "widget_editInst", {406, 2, 30, 24}, true, moreButton("button_moreInst"));
        row("edit_pathInst", "QLineEdit", "widget_editInst", {0, 2, 405, 24}, false, kEdit);
        // Shares its position with label_existtip, so the two messages would overlap if both were
        // shown. workspaceEditable() checks that the note gives way to this one.
        row("label_warnInstall", "QLabel", "widget_path", {173, 12, 361, 16}, false, "color: #FF5444;\n" + w9,
            "Wrong Path");
        row("label_install", "QLabel", "widget_path", {40, 38, 91, 16}, false,
            "color: rgba(255, 255, 255, 0.4);\nborder-radius:0px 0px;\nborder:none;\n" + w9, "Install Folder");
        // The y of 60 is the place that leaves room for the workspace message. placeCustomPanel()
        // moves the panel up to 42 when that message is hidden; see customPanelPlacement().
        row("widget_custom", "QWidget", "widget_path", {0, 60, 650, 91}, false, "");
        row("widget_editSpace", "QWidget", "widget_custom", {170, 25, 438, 26}, false, kFieldFrame);
        row("button_moreSpace", "QPushButton", "widget_editSpace", {406, 2, 30, 24}, true,
            moreButton("button_moreSpace"));
        row("edit_pathSpace", "QLineEdit", "widget_editSpace", {0, 2, 405, 24}, false, kEdit);
        row("label_workspace", "QLabel", "widget_custom", {40, 31, 122, 16}, false,
            "color: rgba(255, 255, 255, 0.4);\n" + w9, "Workspace Folder");
        row("label_warnSpace", "QLabel", "widget_custom", {173, 5, 361, 16}, false, "color: #FF5444;\n" + w9,
            "Wrong Path");
        row("widget_cur", "QWidget", "widget_custom", {170, 70, 142, 16}, true, "");
        // The current-user choice is the selected one after set-up: brighter text at alpha 0.6 and
        // the filled radio picture, against 0.4 and the empty one for all users.
        row("label_cur", "QLabel", "widget_cur", {20, -1, 122, 16}, false, "color:rgba(255, 255, 255, 0.6);\n" + w9,
            "Only the current user");
        row("label_curicon", "QLabel", "widget_cur", {0, 2, 12, 12}, false, "image: url(:/image/radio_on.png);");
        row("widget_all", "QWidget", "widget_custom", {330, 70, 241, 16}, true, "");
        row("label_all", "QLabel", "widget_all", {20, -1, 221, 16}, false, "color:rgba(255, 255, 255, 0.4);\n" + w9,
            "All users (admin permission required)");
        row("label_allicon", "QLabel", "widget_all", {0, 2, 12, 12}, false, "image: url(:/image/radio_off.png);");
        row("label_existtip", "QLabel", "widget_path", {173, 12, 441, 16}, false, "color: #E8E122;\n" + w9,
            "Can't change workspace during cover install. Migrate later in Preference.");
        // Centred in the 650 wide panel: 205 + 240 / 2 = 325. label_info gives the same middle
        // with 175 + 300 / 2.
        row("button_launch", "QPushButton", "widget_select", {205, 25, 240, 38}, true, kBlueButton,
            "Run Mirova Render");
        row("label_info", "QLabel", "widget_select", {175, 32, 300, 16}, false,
            "color:rgba(255, 255, 255, 0.6);\n" + w9);
        // Lies along the bottom edge of the panel: 84 + 4 = 88.
        row("bar_progress", "QProgressBar", "widget_select", {0, 84, 650, 4}, false,
            "QProgressBar#bar_progress\n{\nheight:4px;\nbackground: #22252B;\nborder:1px;\n}\n\nQProgressBar#bar_progress::"
            "chunk\n{\nborder-radius:0px;\nbackground:qlineargradient(spread:pad,x1:0,y1:0,x2:1,y2:0,stop:0 #7E84FF,stop:1  "
            "#8C6AEC);\n}\n");
    }

    // Every widget as the window shows it after its set-up (English, current user, terms not
    // ticked): class, parent, geometry, cursor, style sheet and text.
    void widgetTable()
    {
        // QFETCH looks a column up by the variable's name and checks its type, so a renamed
        // variable needs its column renamed as well.
        QFETCH(QString, name);
        QFETCH(QString, className);
        QFETCH(QString, parentName);
        QFETCH(QRect, geometry);
        QFETCH(bool, hand);
        QFETCH(QString, styleSheet);
        QFETCH(QString, text);
        WindowFixture f;
        // findChild() searches the whole tree below the window, so the parent is checked
        // separately further down. The null check must come first, since the following lines
        // dereference the pointer.
        auto *widget = f.window->findChild<QWidget *>(name);
        QVERIFY(widget);
        // The meta object gives the class of the actual object, so replacing a widget by a
        // subclass with its own Q_OBJECT fails here.
        QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), className);
        QCOMPARE(widget->parentWidget()->objectName(), parentName);
        QCOMPARE(widget->geometry(), geometry);
        // A hand of its own; children of a hand area only inherit it.
        QCOMPARE(widget->testAttribute(Qt::WA_SetCursor) && widget->cursor().shape() == Qt::PointingHandCursor, hand);
        // styleSheet() returns just the sheet set on this widget, not what it inherits from its
        // parents.
        QCOMPARE(widget->styleSheet(), styleSheet);
        // Returning here counts as a pass, with the class, parent, geometry, cursor and style
        // already checked.
        if (text == QLatin1String("*"))
            return;  // set by code after the form
        // Plain widgets, line edits and the progress bar match neither cast, so their text column
        // is not compared. A QCheckBox is a QAbstractButton, so check_term must have an empty
        // text.
        if (auto *label = qobject_cast<QLabel *>(widget))
            QCOMPARE(label->text(), text);
        else if (auto *button = qobject_cast<QAbstractButton *>(widget))
            QCOMPARE(button->text(), text);
    }

    // Checks properties for which the table has no column: size policies, focus, fonts, alignments
    // and stacking order.
    void formDetails()
    {
        WindowFixture f;
        Ui::MainWindow *ui = f.ui;
        QCOMPARE(f.window->centralWidget(), ui->centralwidget);
        QCOMPARE(ui->centralwidget->styleSheet(), QStringLiteral("font-family:Microsoft YaHei;"));
        for (QWidget *w : {ui->centralwidget, ui->widget_back, ui->widget_select}) {
            QCOMPARE(w->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
            QCOMPARE(w->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
        }
        for (QLineEdit *edit : {ui->edit_pathInst, ui->edit_pathSpace}) {
            // The form's click focus, widened so that Tab reaches the fields as well.
            QCOMPARE(edit->focusPolicy(), Qt::StrongFocus);
            QCOMPARE(edit->contextMenuPolicy(), Qt::NoContextMenu);
            QCOMPARE(edit->locale(), QLocale(QLocale::English, QLocale::UnitedStates));
        }
        QVERIFY(!ui->edit_pathInst->isClearButtonEnabled());
        QCOMPARE(ui->label_version->font().family(), QStringLiteral("Microsoft YaHei"));
        QCOMPARE(ui->label_version->font().pointSize(), 8);
        // The enum is converted to int to give both arguments the type QCOMPARE expects.
        QCOMPARE(ui->label_version->font().weight(), int(QFont::Normal));
        QVERIFY(!ui->label_version->font().italic());
        QCOMPARE(ui->label_info->sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
        QCOMPARE(ui->label_info->minimumSize(), QSize(200, 16));
        // 16777215 is Qt's default maximum for a widget's width and height, so the label has a
        // lower limit of 200 by 16 and no upper one of its own.
        QCOMPARE(ui->label_info->maximumSize(), QSize(16777215, 16777215));
        for (QLabel *centred : {ui->label_tip, ui->label_instext, ui->label_version, ui->label_info, ui->label_curicon})
            QCOMPARE(centred->alignment(), Qt::AlignCenter);
        // Right-aligned so that the word sits next to the chevron: the label ends at 2 + 51 = 53
        // and the icon starts at 56.
        QCOMPARE(ui->label_cus->alignment(), Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter);
        QCOMPARE(ui->label_cur->alignment(), Qt::AlignLeading | Qt::AlignLeft | Qt::AlignTop);

        // Stacking order, bottom to top.
        const QStringList back{"label", "button_min", "button_close", "check_term", "label_conditions", "widget_drag",
                               "widget_layoutcus", "widget_install", "button_retry", "label_version", "label_tip"};
        // "label" has to be lowest because its background picture fills the whole panel and would
        // cover its siblings. button_retry must come after widget_install, whose rectangle it
        // shares.
        QCOMPARE(stacking(ui->widget_back, back), back);
        // The shield lies above the text because their rectangles overlap before the text is
        // moved: the icon spans x 10 to 34 and the text begins at 25.
        const QStringList install{"label_instext", "label_insicon"};
        QCOMPARE(stacking(ui->widget_install, install), install);
        const QStringList custom{"label_workspace", "label_warnSpace", "widget_cur", "widget_all", "widget_editSpace"};
        QCOMPARE(stacking(ui->widget_custom, custom), custom);
        const QStringList path{"widget_custom", "label_warnInstall", "label_install", "widget_editInst", "label_existtip"};
        QCOMPARE(stacking(ui->widget_path, path), path);
        // The progress bar must come after widget_path, which covers the full 88 pixels of height,
        // including the strip from 84 to 88 where the bar lies.
        const QStringList select{"label_info", "widget_path", "bar_progress", "button_launch"};
        QCOMPARE(stacking(ui->widget_select, select), select);
    }

    // Checks the state the window reaches by construction alone, before a test calls into it.
    void readyState()
    {
        WindowFixture f;
        Ui::MainWindow *ui = f.ui;
        QCOMPARE(f.window->windowTitle(), QStringLiteral("InstallWizard"));
        // Equal minimum and maximum sizes keep the user from resizing the window, which the fixed
        // geometries depend on.
        QCOMPARE(f.window->minimumSize(), QSize(650, 368));
        QCOMPARE(f.window->maximumSize(), QSize(650, 368));
        // The bar runs from 0 to 255, so its value is not a percentage.
        QCOMPARE(ui->bar_progress->maximum(), 255);
        QCOMPARE(ui->bar_progress->minimum(), 0);
        QCOMPARE(ui->bar_progress->value(), 0);
        QVERIFY(!ui->bar_progress->isTextVisible());
        // Without this flag a QLabel emits a signal for a clicked link and does not open it in the
        // browser.
        QVERIFY(ui->label_tip->openExternalLinks());
        QVERIFY(ui->label_conditions->openExternalLinks());
        // The casts give the braced list a single element type; a mix of button, label and bar
        // pointers would not compile in a range-for. isHidden() reads the widget's own flag,
        // whereas isVisible() would also be false just because a parent is not shown.
        for (QWidget *hidden : {static_cast<QWidget *>(ui->button_launch), static_cast<QWidget *>(ui->label_tip),
                                static_cast<QWidget *>(ui->label_info), static_cast<QWidget *>(ui->bar_progress),
                                static_cast<QWidget *>(ui->label_warnInstall), static_cast<QWidget *>(ui->label_warnSpace),
                                static_cast<QWidget *>(ui->widget_custom), static_cast<QWidget *>(ui->button_retry),
                                static_cast<QWidget *>(ui->label_existtip), static_cast<QWidget *>(ui->label_insicon)})
            QVERIFY2(hidden->isHidden(), qPrintable(hidden->objectName()));
        QVERIFY(!ui->widget_install->isEnabled());
        QVERIFY(!ui->button_min->icon().isNull());
        QVERIFY(!ui->button_moreSpace->icon().isNull());
        // The expected path is joined with forward slashes and then converted as a whole, so
        // "C:/x" gives "C:\x\Mirova Render". The field must show native separators throughout.
        QCOMPARE(ui->edit_pathInst->text(), QString(f.appData + "/Mirova Render").replace('/', '\\'));
    }

    // Every picture exists at its size under ":/image/".
    void images_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        // The backgrounds are stored at twice the 650 by 280 size of the label that shows them.
        for (const char *name : {"bg_en", "bg_cn"})
            QTest::newRow(name) << QString::fromLatin1(name) << QSize(1300, 560);
        for (const char *name : {"minimize", "cancel", "cancel_disabled", "checkbox_off", "checkbox_on", "chevron_down",
                                 "chevron_up", "more", "more_disabled", "radio_on", "radio_off"})
            QTest::newRow(name) << QString::fromLatin1(name) << QSize(64, 64);
        // These match the 24 by 24 pixels of label_insicon.
        for (const char *name : {"shield", "shield_disable"})
            QTest::newRow(name) << QString::fromLatin1(name) << QSize(24, 24);
    }
    void images()
    {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        // A missing or unreadable picture gives a null QImage of size 0 by 0, so the size
        // comparison also catches a wrong resource path.
        const QImage image(QStringLiteral(":/image/%1.png").arg(name));
        QCOMPARE(image.size(), size);
        // The icons need an alpha channel to blend with what lies behind them. The two backgrounds
        // are exempt.
        QVERIFY(image.hasAlphaChannel() || name.startsWith(QLatin1String("bg_")));
    }

    // A leftover unpacking tool of an earlier run, even a read-only one, is gone after start.
    void leftoverToolRemoved()
    {
        // File names are appended to this path directly, so it must end with a separator.
        const QString temp = WindowFixture::sharedTemp();
        for (const char *name : {"7z.exe", "7z.dll"}) {
            QFile file(temp + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("MZ");
            file.close();
            // Leaves the file without write permission. Windows refuses to delete a read-only
            // file, so the window has to lift that before removing it.
            QVERIFY(file.setPermissions(QFileDevice::ReadOwner));
        }
        // A similar name that must survive: it shows that the clean-up takes the two tool files
        // and not everything that starts with "7z".
        QFile keep(temp + "7z.txt");
        QVERIFY(keep.open(QIODevice::WriteOnly));
        keep.close();
        // Building the window is the action under test, so the files have to be in place before
        // this line.
        WindowFixture f;
        QVERIFY(!QFile::exists(temp + "7z.exe"));
        QVERIFY(!QFile::exists(temp + "7z.dll"));
        QVERIFY(QFile::exists(temp + "7z.txt"));
    }

    void installEnabled_data()
    {
        // The alpha is kept as text because it is pasted into the expected style: "0.3" gives
        // "rgba(0, 120, 255, 0.3);".
        QTest::addColumn<bool>("on");
        QTest::addColumn<QString>("alpha");
        QTest::addColumn<QString>("shield");
        QTest::newRow("on") << true << "1" << "shield.png";
        QTest::newRow("off") << false << "0.3" << "shield_disable.png";
    }
    void installEnabled()
    {
        QFETCH(bool, on);
        QFETCH(QString, alpha);
        QFETCH(QString, shield);
        WindowFixture f;
        // Switches to the opposite state first. The window starts with installing disabled, so
        // without this call the "off" row would pass even if the setter did nothing.
        f.window->setInstallEnabled(!on);
        f.window->setInstallEnabled(on);
        QCOMPARE(f.ui->widget_install->isEnabled(), on);
        QVERIFY2(f.ui->widget_install->styleSheet().contains(QStringLiteral("rgba(0, 120, 255, %1);").arg(alpha)),
                 qPrintable(f.ui->widget_install->styleSheet()));
        QVERIFY(f.ui->label_instext->styleSheet().contains(QStringLiteral("rgba(255, 255, 255, %1);").arg(alpha)));
        QCOMPARE(f.ui->label_insicon->styleSheet(), QStringLiteral("image: url(:/image/%1);").arg(shield));
    }

    // The workspace row sits 18 pixels lower while its message line shows.
    void customPanelPlacement()
    {
        WindowFixture f;
        // The panel already has y 60 after set-up, so this first half alone would not prove a
        // move. The second half does: with the message hidden, y becomes 60 - 18 = 42 while the
        // size stays the same.
        f.ui->label_warnSpace->show();
        f.window->placeCustomPanel();
        QCOMPARE(f.ui->widget_custom->geometry(), QRect(0, 60, 650, 91));
        f.ui->label_warnSpace->hide();
        f.window->placeCustomPanel();
        QCOMPARE(f.ui->widget_custom->geometry(), QRect(0, 42, 650, 91));
    }

    void workspaceEditable_data()
    {
        QTest::addColumn<bool>("on");
        QTest::addColumn<bool>("panelOpen");
        QTest::addColumn<bool>("installMessage");
        QTest::addColumn<bool>("note");
        // The note is expected when the workspace is fixed, the panel is open and no install
        // message shows. The following rows each turn one of these conditions round.
        QTest::newRow("fixed workspace, panel open") << false << true << false << true;
        QTest::newRow("fixed workspace, panel closed") << false << false << false << false;
        QTest::newRow("fixed workspace, install message") << false << true << true << false;
        QTest::newRow("editable") << true << true << false << false;
    }
    void workspaceEditable()
    {
        QFETCH(bool, on);
        QFETCH(bool, panelOpen);
        QFETCH(bool, installMessage);
        QFETCH(bool, note);
        WindowFixture f;
        // Panel and message are set before the call, because setWorkspaceEditable() has to take
        // both into account when it decides on the note.
        f.ui->widget_custom->setVisible(panelOpen);
        f.ui->label_warnInstall->setVisible(installMessage);
        f.window->setWorkspaceEditable(on);
        QCOMPARE(f.ui->edit_pathSpace->isEnabled(), on);
        QCOMPARE(f.ui->button_moreSpace->isEnabled(), on);
        QCOMPARE(!f.ui->label_existtip->isHidden(), note);
        // A disabled field dims its text to alpha 0.3. The normal style uses white, so this
        // fragment must be absent when the field is editable.
        QCOMPARE(f.ui->edit_pathSpace->styleSheet().contains(QLatin1String("color:rgba(255, 255, 255, 0.3)")), !on);
    }

    // Field styles follow focus and messages; a message wins over focus.
    void editStyles()
    {
        WindowFixture f;
        f.window->show();
        // A widget gets keyboard focus only in an active window, and activation comes later from
        // the window system, so the test waits for it before setting the focus.
        QVERIFY(QTest::qWaitForWindowActive(f.window));
        f.ui->edit_pathInst->setFocus();
        // Retries while events are processed, since the focus may arrive after setFocus() returns.
        QTRY_VERIFY(f.ui->edit_pathInst->hasFocus());
        // updateEditStyles() has not been called by the test yet, so the blue border shows that
        // the focus change restyles the field by itself.
        QVERIFY(f.ui->edit_pathInst->styleSheet().contains(QLatin1String("#0078FF")));
        QVERIFY(f.ui->edit_pathSpace->styleSheet().startsWith(QLatin1String("QLineEdit\n{")));
        // The first field still has the focus here, so its red border proves that the message
        // wins. The second has no focus and must turn red as well. The explicit call makes the
        // window read the two labels that the test has just shown.
        f.ui->label_warnInstall->show();
        f.ui->label_warnSpace->show();
        f.window->updateEditStyles();
        QVERIFY(f.ui->edit_pathInst->styleSheet().contains(QLatin1String("1px solid red")));
        QVERIFY(f.ui->edit_pathSpace->styleSheet().contains(QLatin1String("1px solid red")));
    }

    // Language code and translation are separate inputs. Background, shifted layout and links
    // follow the code: zh-CN and zh-TW take the Chinese set, while plain "zh" takes the English
    // one. The button text depends on the translation alone, so zh-TW without it keeps "Install
    // Now".
    void languages_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("translate");
        QTest::addColumn<QString>("background");
        QTest::addColumn<bool>("shifted");
        QTest::addColumn<bool>("chineseLinks");
        QTest::addColumn<int>("shieldX");
        QTest::addColumn<QString>("installText");
        QTest::newRow("zh-CN") << "zh-CN" << true << "bg_cn" << true << true << 20 << QString::fromUtf8("开始安装");
        QTest::newRow("en-US") << "en-US" << false << "bg_en" << false << false << 10 << "Install Now";
        QTest::newRow("zh-TW without translation") << "zh-TW" << false << "bg_cn" << true << true << 20 << "Install Now";
        // Plain "zh" shows that the shield follows a wider rule than the layout: it sits at 20 as
        // for the other Chinese codes, although everything else is as in English.
        QTest::newRow("zh") << "zh" << false << "bg_en" << false << false << 20 << "Install Now";
    }
    void languages()
    {
        QFETCH(QString, language);
        QFETCH(bool, translate);
        QFETCH(QString, background);
        QFETCH(bool, shifted);
        QFETCH(bool, chineseLinks);
        QFETCH(int, shieldX);
        QFETCH(QString, installText);
        WindowFixture f(language, translate);
        Ui::MainWindow *ui = f.ui;
        QCOMPARE(ui->label->styleSheet(), QStringLiteral("border-image: url(:/image/%1.png);").arg(background));
        QCOMPARE(ui->label_instext->text(), installText);

        // The shifted frames start 70 pixels further left and are 494 instead of 438 wide, a gain
        // of 56. The field takes up the gain, 405 + 56 = 461, and the browse button moves along to
        // 406 + 56 = 462.
        const int dx = shifted ? 56 : 0;
        QCOMPARE(ui->widget_editInst->geometry(), shifted ? QRect(100, 32, 494, 26) : QRect(170, 32, 438, 26));
        QCOMPARE(ui->widget_editSpace->geometry(), shifted ? QRect(100, 25, 494, 26) : QRect(170, 25, 438, 26));
        QCOMPARE(ui->edit_pathInst->width(), 405 + dx);
        QCOMPARE(ui->edit_pathSpace->width(), 405 + dx);
        QCOMPARE(ui->button_moreInst->x(), 406 + dx);
        QCOMPARE(ui->button_moreSpace->x(), 406 + dx);
        // The message labels start at the same x of 100 as the shifted frames.
        QCOMPARE(ui->label_warnInstall->pos(), shifted ? QPoint(100, 12) : QPoint(173, 12));
        QCOMPARE(ui->label_existtip->pos(), shifted ? QPoint(100, 12) : QPoint(173, 12));
        QCOMPARE(ui->label_warnSpace->pos(), shifted ? QPoint(100, 5) : QPoint(173, 5));
        QCOMPARE(ui->widget_cur->geometry(), shifted ? QRect(100, 70, 82, 16) : QRect(170, 70, 142, 16));
        QCOMPARE(ui->widget_all->x(), shifted ? 230 : 330);
        // Tick box and terms text move by the same 55 pixels, which keeps the 21 between them: 217
        // to 238, as 162 to 183.
        QCOMPARE(ui->check_term->x(), shifted ? 217 : 162);
        QCOMPARE(ui->label_conditions->x(), shifted ? 238 : 183);

        // The two sites differ in more than the host: the Chinese paths end with a slash and have
        // other names. The closing quote is part of the search text, so the whole target has to
        // match.
        const QString cn = QStringLiteral("https://www.mirova-render-cn.invalid");
        const QString intl = QStringLiteral("https://www.mirova-render.invalid");
        const QString terms = ui->label_conditions->text();
        if (chineseLinks) {
            QVERIFY2(terms.contains("href=\"" + cn + "/privacy/\"") && terms.contains("href=\"" + cn + "/terms-of-use/\""),
                     qPrintable(terms));
        } else {
            QVERIFY2(terms.contains("href=\"" + intl + "/privacy-policy\"")
                         && terms.contains("href=\"" + intl + "/service-agreement\""),
                     qPrintable(terms));
        }
        // The wording follows the translation and not the site: the zh-TW row has Chinese links
        // with English text.
        QCOMPARE(terms.contains(QString::fromUtf8("隐私政策")), translate);
        // The build's region word "CN" keeps the help link on the Chinese site in every language.
        QVERIFY(f.window->helpLinkText().contains("href=\"" + cn + "/download-package/\""));

        // The shield: hidden for the current user, placed by language when it shows.
        QVERIFY(ui->label_insicon->isHidden());
        QCOMPARE(ui->label_instext->x(), 25);
        // Changing the run's setting does not move the icon by itself in this test;
        // updateShieldIcon() is called to bring the button in line with it.
        f.window->run().setCurrentUserOnly(false);
        f.window->updateShieldIcon();
        QVERIFY(!ui->label_insicon->isHidden());
        QCOMPARE(ui->label_insicon->pos(), QPoint(shieldX, 7));
        // The text moves 11 pixels right to make room, from 25 to 36, in each of the tested
        // languages. Only the icon's own x differs.
        QCOMPARE(ui->label_instext->x(), 36);
    }

    // The compiled translation carries every text of the table; the entry with a no-break space
    // leaves the ordinary "Insufficient permissions" in English; the English-only texts stay.
    void translationFile()
    {
        // A local translator that is not installed in the application, so the other tests keep
        // their language.
        QTranslator translator;
        QVERIFY(translator.load(QStringLiteral(":/i18n/InstallWizard_zh_CN.qm")));
        // The lookup needs the context "MainWindow" along with the source text. Encoding the key
        // as UTF-8 matters for the entry with the no-break space, whose bytes differ from those of
        // an ordinary space.
        for (const auto &entry : translationTable())
            QCOMPARE(translator.translate("MainWindow", entry.first.toUtf8().constData()), entry.second);
        // translate() returns an empty string for a text without an entry, and the caller then
        // falls back to the source text.
        QVERIFY(translator.translate("MainWindow", "Insufficient permissions").isEmpty());
        for (const char *english : {"Wrong Path", "MainWindow", "InstallWizard", "Version %1"})
            QVERIFY2(translator.translate("MainWindow", english).isEmpty(), english);
    }

    // The texts the window builds in code find their translation.
    void codeTextsTranslated()
    {
        // Covers the texts that code puts together. A source string changed in the window but not
        // in the translation would show up here in English.
        WindowFixture f(QStringLiteral("zh-CN"), true);
        QVERIFY(f.window->helpLinkText().contains(QString::fromUtf8("点击下载完整安装包")));
        QVERIFY(f.ui->label_conditions->text().contains(QString::fromUtf8("我已阅读并同意")));
        // The arguments are the speed and the percentage: 100.0 and 3 fill "%1%, %2%3" to give
        // "3%, 100.00KB/s", the speed with two decimals. The label is read after both calls.
        f.window->onDownloadProgress(100.0f, 3);
        f.window->showDownloadSpeed();
        QCOMPARE(f.ui->label_info->text(), QString::fromUtf8("下载中...3%, 100.00KB/s"));
    }
};

QTEST_MAIN(WindowFormTest)
#include "test_window_form.moc"
