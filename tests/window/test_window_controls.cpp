// The window's reactions in the real window: download progress and speed, failure, help link,
// retry, click areas, dragging, folder fields and the fatal message box.
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <cstdio>

#include "windowfixture.h"

namespace {

// A loopback stand-in for the measurement-protocol endpoint: it answers every POST with 204 and
// keeps the request bodies, so that a test can count the events the window sent.
class EventSink : public QObject {
public:
    EventSink()
    {
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QString url() const { return QStringLiteral("http://127.0.0.1:%1/mp/collect").arg(server.serverPort()); }

    // Download-result events with the given status received so far.
    int downloadResults(const QString &status)
    {
        QCoreApplication::processEvents();
        int count = 0;
        for (const QByteArray &body : bodies) {
            if (body.contains("A_installer_download_result")
                && body.contains(QStringLiteral("\"status\":\"%1\"").arg(status).toUtf8()))
                ++count;
        }
        return count;
    }

private:
    void read(QTcpSocket *socket)
    {
        QByteArray &buffer = pending[socket];
        buffer += socket->readAll();
        const int headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        int length = 0;
        for (const QByteArray &line : buffer.left(headerEnd).split('\n')) {
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toInt();
        }
        if (buffer.size() < headerEnd + 4 + length)
            return;
        bodies.append(buffer.mid(headerEnd + 4, length));
        pending.remove(socket);
        socket->write("HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
    }

    QTcpServer server;
    QHash<QTcpSocket *, QByteArray> pending;
    QList<QByteArray> bodies;
};

EventSink *sink = nullptr;

QMouseEvent mouse(QEvent::Type type, QWidget *widget, QPoint local, Qt::MouseButton button)
{
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    return QMouseEvent(type, local, widget->mapToGlobal(local), button, buttons, Qt::NoModifier);
}

// In a child process (see main): show the fatal box for a language, print its texts, press OK.
int fatalBoxChild(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString language = qEnvironmentVariable("WINDOW_TEST_FATAL_CHILD");
    WindowFixture f(language, language.startsWith(QLatin1String("zh")));
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&poll] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        poll.stop();
        std::printf("icon=%d\ntext=%s\ninfo=%s\nparent=%d\n", int(box->icon()), box->text().toUtf8().constData(),
                    box->informativeText().toUtf8().constData(), box->parentWidget() != nullptr);
        std::fflush(stdout);
        QTest::keyClick(box, Qt::Key_Return);
    });
    poll.start(50);
    f.window->showFatalError(QStringLiteral("Insufficient permissions"));
    return 3;  // not reached: the box ends the process
}

// In a child process (see main): press the close button of a ready window.
int closeButtonChild(int argc, char **argv)
{
    QApplication app(argc, argv);
    WindowFixture f;
    f.window->show();
    QTimer::singleShot(100, [&f] { QTest::mouseClick(f.ui->button_close, Qt::LeftButton); });
    app.exec();
    return 3;  // not reached: the button ends the process
}

}  // namespace

class WindowControlsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        sink = new EventSink;
        qputenv("MIROVA_GA_URL", sink->url().toUtf8());
        // Nothing listens on port 9 of the loopback: the release query and the event-tracking
        // client fail at once.
        qputenv("MIROVA_RELEASE_URL", "http://127.0.0.1:9/fusion-api");
        qputenv("MIROVA_TRACKING_URL", "http://127.0.0.1:9/sa");
    }

    void speedText_data()
    {
        QTest::addColumn<float>("speed");
        QTest::addColumn<int>("percent");
        QTest::addColumn<QString>("text");
        QTest::newRow("KB/s") << 350.25f << 7 << "Downloading...7%, 350.25KB/s";
        QTest::newRow("exactly 1024 stays KB/s") << 1024.0f << 45 << "Downloading...45%, 1024.00KB/s";
        QTest::newRow("above 1024 becomes MB/s") << 1024.5f << 45 << "Downloading...45%, 1.00MB/s";
        QTest::newRow("2048") << 2048.0f << 45 << "Downloading...45%, 2.00MB/s";
        QTest::newRow("nothing yet") << 0.0f << 0 << "Downloading...0%, 0.00KB/s";
    }
    void speedText()
    {
        QFETCH(float, speed);
        QFETCH(int, percent);
        QFETCH(QString, text);
        WindowFixture f;
        f.window->onDownloadProgress(speed, percent);
        QCOMPARE(f.ui->bar_progress->value(), percent);
        f.window->showDownloadSpeed();
        QCOMPARE(f.ui->label_info->text(), text);
    }

    // Reports only store values; the refresh timer writes the text once a second.
    void speedRefreshedByTimer()
    {
        WindowFixture f;
        QTimer *timer = f.window->refreshTimer();
        QVERIFY(!timer->isActive());
        f.window->onDownloadProgress(512.0f, 12);
        f.window->onDownloadProgress(600.0f, 13);
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), 1000);
        QVERIFY(f.ui->label_info->text().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(f.ui->label_info->text(), QStringLiteral("Downloading...13%, 600.00KB/s"), 3000);
        timer->stop();
        f.window->showDownloadSpeed();  // a stopped timer writes nothing more
        f.window->onDownloadProgress(700.0f, 14);
        timer->stop();
        f.window->showDownloadSpeed();
        QCOMPARE(f.ui->label_info->text(), QStringLiteral("Downloading...13%, 600.00KB/s"));
    }

    // A failure: retry state, help link, one "error" event; late reports are ignored; a second
    // failure while the link stands sends nothing.
    void downloadFailed()
    {
        WindowFixture f;
        const int errorsBefore = sink->downloadResults("error");
        f.window->onDownloadProgress(300.0f, 40);
        f.window->showDownloadFailed(-1);
        QVERIFY(!f.window->refreshTimer()->isActive());
        QCOMPARE(f.ui->label_info->text(), QStringLiteral("Disconnected, Click the button above to retry"));
        QVERIFY(!f.ui->label_info->isHidden());
        QVERIFY(f.ui->bar_progress->isHidden());
        QVERIFY(!f.ui->button_retry->isHidden());
        QVERIFY(!f.ui->label_tip->isHidden());
        QCOMPARE(f.ui->label_tip->text(), f.window->helpLinkText());
        QTRY_COMPARE(sink->downloadResults("error"), errorsBefore + 1);

        f.window->onDownloadProgress(900.0f, 55);
        QCOMPARE(f.ui->bar_progress->value(), 40);
        QVERIFY(!f.window->refreshTimer()->isActive());

        f.window->showDownloadFailed(-1);
        QTest::qWait(300);
        QCOMPARE(sink->downloadResults("error"), errorsBefore + 1);
    }

    void slowDownload_data()
    {
        QTest::addColumn<int>("percent");
        QTest::addColumn<bool>("link");
        QTest::newRow("below 100") << 99 << true;
        QTest::newRow("complete") << 100 << false;
    }
    // The 60-second help link shows while the bar is below 100; a failure after it sends no
    // "error" event.
    void slowDownload()
    {
        QFETCH(int, percent);
        QFETCH(bool, link);
        WindowFixture f;
        const int errorsBefore = sink->downloadResults("error");
        f.window->onDownloadProgress(10.0f, percent);
        f.window->onDownloadTimeout();
        QCOMPARE(!f.ui->label_tip->isHidden(), link);
        if (!link)
            return;
        QCOMPARE(f.ui->label_tip->text(), f.window->helpLinkText());
        f.window->showDownloadFailed(-1);
        QVERIFY(!f.ui->button_retry->isHidden());
        QTest::qWait(300);
        QCOMPARE(sink->downloadResults("error"), errorsBefore);
    }

    // Each retry counts; each failed attempt (here the release service cannot be reached)
    // sends its own "error" event.
    void retryCounts()
    {
        WindowFixture f;
        f.window->run().setTargetPath(f.scratch.path() + QStringLiteral("/Mirova Render"));
        const int errorsBefore = sink->downloadResults("error");
        f.window->run().installOrHandOver();  // the first attempt
        QTRY_VERIFY(!f.ui->button_retry->isHidden());
        QTRY_COMPARE(sink->downloadResults("error"), errorsBefore + 1);
        for (int attempt = 1; attempt <= 2; ++attempt) {
            QTest::mouseClick(f.ui->button_retry, Qt::LeftButton);
            QCOMPARE(f.window->run().retryCount(), attempt);
            QTRY_VERIFY(!f.ui->button_retry->isHidden());
            QCOMPARE(f.ui->label_info->text(), QStringLiteral("Disconnected, Click the button above to retry"));
            QVERIFY(!f.ui->label_tip->isHidden());
            QTRY_COMPARE(sink->downloadResults("error"), errorsBefore + 1 + attempt);
        }
        QVERIFY(f.ui->widget_install->isHidden());
        QVERIFY(f.ui->widget_path->isHidden());
    }

    void launchRefusedWithoutDesktopUser_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("text");
        QTest::newRow("en-US") << "en-US"
                               << "Mirova Render was not started with administrator rights. Start it from the Start "
                                  "menu or the desktop shortcut.";
        QTest::newRow("zh-CN") << "zh-CN"
                               << QString::fromUtf8("Mirova渲染器未以管理员权限启动。请从开始菜单或桌面快捷方式启动。");
    }
    // "Run Mirova Render" in an administrator's run with no desktop user: the platform starts
    // nothing, and the window stays and tells where to start the application from.
    void launchRefusedWithoutDesktopUser()
    {
        QFETCH(QString, language);
        QFETCH(QString, text);
        WindowFixture f(language, language.startsWith(QLatin1String("zh")));
        f.fake.desktopStartResult = platform::LaunchResult::NoDesktopUser;
        f.window->run().setTargetPath(f.scratch.path() + QStringLiteral("/Mirova Render"));
        f.window->show();
        f.ui->button_launch->show();
        // The end the window asks for would end this test program: it is only counted.
        QObject::disconnect(f.window, &MainWindow::endRequested, nullptr, nullptr);
        QSignalSpy ended(f.window, &MainWindow::endRequested);
        QTest::mouseClick(f.ui->button_launch, Qt::LeftButton);
        QCOMPARE(f.fake.desktopStarts.size(), std::size_t(1));
        QCOMPARE(ended.count(), 0);
        QVERIFY(f.window->isVisible());
        QVERIFY(!f.ui->label_tip->isHidden());
        QCOMPARE(f.ui->label_tip->text(), text);
    }

    void installArea_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("starts");
        QTest::newRow("right click") << true << int(Qt::RightButton) << 0;
        QTest::newRow("left click, disabled") << false << int(Qt::LeftButton) << 0;
        QTest::newRow("left click") << true << int(Qt::LeftButton) << 1;
    }
    // With the all-users scope the install area starts the elevated copy (declined here, so the
    // window stays); a right click or a click on the disabled area does nothing.
    void installArea()
    {
        QFETCH(bool, enabled);
        QFETCH(int, button);
        QFETCH(int, starts);
        WindowFixture f;
        f.fake.elevationResult = platform::kErrorCancelled;
        f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window));
        QTest::mouseClick(f.ui->widget_all, Qt::LeftButton);
        QVERIFY(!f.window->run().currentUserOnly());
        f.ui->check_term->setChecked(true);
        QCOMPARE(f.ui->widget_install->isEnabled(), true);
        if (!enabled)
            f.ui->check_term->setChecked(false);
        QCOMPARE(f.ui->widget_install->isEnabled(), enabled);
        QTest::mouseClick(f.ui->widget_install, Qt::MouseButton(button), {}, QPoint(60, 19));
        QCOMPARE(int(f.fake.elevations.size()), starts);
        QVERIFY(!f.ui->widget_install->isHidden());
    }

    void dragging_data()
    {
        QTest::addColumn<QString>("pressed");
        QTest::addColumn<bool>("moves");
        QTest::newRow("title strip") << "widget_drag" << true;
        QTest::newRow("background picture") << "label" << false;
    }
    void dragging()
    {
        QFETCH(QString, pressed);
        QFETCH(bool, moves);
        WindowFixture f;
        f.window->move(100, 100);
        f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window));
        const QPoint start = f.window->pos();
        QWidget *target = f.window->findChild<QWidget *>(pressed);
        const QPoint at(200, 12);
        QMouseEvent press = mouse(QEvent::MouseButtonPress, target, at, Qt::LeftButton);
        QApplication::sendEvent(target, &press);
        QMouseEvent move(QEvent::MouseMove, at + QPoint(40, 25), target->mapToGlobal(at) + QPoint(40, 25),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, at + QPoint(40, 25), target->mapToGlobal(at) + QPoint(40, 25),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(target, &release);
        QCOMPARE(f.window->pos(), moves ? start + QPoint(40, 25) : start);
        // After the release a move no longer drags.
        QMouseEvent later(QEvent::MouseMove, at, target->mapToGlobal(at) + QPoint(90, 90), Qt::NoButton,
                          Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(target, &later);
        QCOMPARE(f.window->pos(), moves ? start + QPoint(40, 25) : start);
    }

    // Focus selects the field's text and turns the install area off; a click on the window's
    // background ends the editing and commits the typed folder.
    void backgroundClickCommitsTypedFolder()
    {
        WindowFixture f;
        f.window->show();
        QVERIFY(QTest::qWaitForWindowActive(f.window));
        f.ui->check_term->setChecked(true);
        QVERIFY(f.ui->widget_install->isEnabled());
        const QString typed = f.scratch.path() + QStringLiteral("/Games/Render");
        QTest::mouseClick(f.ui->edit_pathInst, Qt::LeftButton);
        QTRY_VERIFY(f.ui->edit_pathInst->hasFocus());
        QTRY_COMPARE(f.ui->edit_pathInst->selectedText(), f.ui->edit_pathInst->text());
        QVERIFY(!f.ui->widget_install->isEnabled());
        QVERIFY(f.ui->edit_pathInst->styleSheet().contains(QLatin1String("#0078FF")));
        f.ui->edit_pathInst->setText(QString(typed + "/").replace('/', '\\'));
        QTest::mouseClick(f.ui->label, Qt::LeftButton, {}, QPoint(100, 150));
        QTRY_VERIFY(!f.ui->edit_pathInst->hasFocus());
        QCOMPARE(f.window->run().targetPath(), typed);
        QVERIFY(f.ui->widget_install->isEnabled());
        QVERIFY(f.ui->label_warnInstall->isHidden());
        QVERIFY(!QFileInfo::exists(typed));  // the check's own folder is gone again
        QVERIFY(QFileInfo::exists(f.scratch.path() + QStringLiteral("/Games")));
    }

    // The radio areas switch the install folder while a message shows: the message goes, the
    // standing error keeps the install area off.
    void radioAreasSwitchFolders()
    {
        WindowFixture f;
        f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window));
        QTest::mouseClick(f.ui->widget_layoutcus, Qt::LeftButton);
        QCOMPARE(f.window->size(), QSize(650, 450));
        QCOMPARE(f.ui->widget_select->size(), QSize(650, 170));
        QVERIFY(!f.ui->widget_custom->isHidden());
        QCOMPARE(f.ui->label_cusicon->styleSheet(), QStringLiteral("image:url(:/image/chevron_up.png)"));

        f.ui->check_term->setChecked(true);
        f.ui->edit_pathInst->setText(QStringLiteral("Q:\\Games"));
        f.window->commitTypedFolder(true);
        QVERIFY(!f.ui->label_warnInstall->isHidden());
        QCOMPARE(f.ui->label_warnInstall->text(), QStringLiteral("The file path does not exist."));
        QVERIFY(!f.ui->widget_install->isEnabled());

        QTest::mouseClick(f.ui->widget_all, Qt::LeftButton);
        const QString programPath = f.programFiles + QStringLiteral("/Mirova Render");
        QCOMPARE(f.window->run().targetPath(), programPath);
        QCOMPARE(f.ui->edit_pathInst->text(), QString(programPath).replace('/', '\\'));
        QVERIFY(f.ui->label_warnInstall->isHidden());
        QVERIFY(!f.ui->label_insicon->isHidden());
        QCOMPARE(f.ui->label_allicon->styleSheet(), QStringLiteral("image: url(:/image/radio_on.png)"));
        QCOMPARE(f.ui->label_curicon->styleSheet(), QStringLiteral("image: url(:/image/radio_off.png)"));
        QVERIFY(f.window->pathError());
        QVERIFY(!f.ui->widget_install->isEnabled());

        QTest::mouseClick(f.ui->widget_cur, Qt::LeftButton);
        QCOMPARE(f.window->run().targetPath(), f.appData + QStringLiteral("/Mirova Render"));
        QVERIFY(f.window->run().currentUserOnly());
        QVERIFY(f.ui->label_insicon->isHidden());
        QCOMPARE(f.ui->label_cur->styleSheet(), QStringLiteral("color:rgba(255, 255, 255, 0.6)"));

        QTest::mouseClick(f.ui->widget_layoutcus, Qt::LeftButton);
        QCOMPARE(f.window->size(), QSize(650, 368));
        QVERIFY(f.ui->widget_custom->isHidden());
    }

    void fatalBox_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("info");
        QTest::newRow("en-US") << "en-US" << "Installation failed" << "<nobr>Insufficient permissions</nobr>";
        QTest::newRow("zh-CN") << "zh-CN" << QString::fromUtf8("安装失败")
                               << "<br>Insufficient permissions<br><br><br>";
        // "zh" alone loads the translation too (its locale name is zh_CN) and keeps the Chinese form.
        QTest::newRow("zh") << "zh" << QString::fromUtf8("安装失败") << "<br>Insufficient permissions<br><br><br>";
    }
    // The box is modal, parentless, a warning; closing it ends the process with exit code 0.
    void fatalBox()
    {
        QFETCH(QString, language);
        QFETCH(QString, text);
        QFETCH(QString, info);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("WINDOW_TEST_FATAL_CHILD"), language);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(child.waitForFinished(30000));
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QVERIFY2(out.contains("icon=" + QString::number(int(QMessageBox::Warning)) + "\n"), qPrintable(out));
        QVERIFY2(out.contains("text=" + text + "\n"), qPrintable(out));
        QVERIFY2(out.contains("info=" + info + "\n"), qPrintable(out));
        QVERIFY2(out.contains("parent=0\n"), qPrintable(out));
    }

    // The close button ends the process at once with exit code 0, also while an analytics
    // request is still on its way (here to a peer that never answers).
    void closeButtonEndsProcess()
    {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        for (int run = 0; run < 3; ++run) {
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("WINDOW_TEST_CLOSE_CHILD"), QStringLiteral("1"));
            env.insert(QStringLiteral("MIROVA_GA_URL"), QStringLiteral("http://127.0.0.1:%1/mp/collect").arg(silent.serverPort()));
            child.setProcessEnvironment(env);
            child.start(QCoreApplication::applicationFilePath(), QStringList());
            QVERIFY(child.waitForFinished(30000));
            QCOMPARE(child.exitStatus(), QProcess::NormalExit);
            QCOMPARE(child.exitCode(), 0);
        }
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("WINDOW_TEST_FATAL_CHILD"))
        return fatalBoxChild(argc, argv);
    if (qEnvironmentVariableIsSet("WINDOW_TEST_CLOSE_CHILD"))
        return closeButtonChild(argc, argv);
    QApplication app(argc, argv);
    WindowControlsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_window_controls.moc"
