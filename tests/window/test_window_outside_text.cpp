// Text the installer did not write (a folder the user typed or a file found there, a configured
// site) in the window's labels: shown as the characters it is, never read as markup.
#include <QAccessible>
#include <QFile>
#include <QLabel>
#include <QScopeGuard>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

#include "core/edition.h"
#include "windowfixture.h"

namespace {

// The label's text as the label presents it (its accessible name): rich text as its document's
// plain text, as it is drawn.
QString shownText(QLabel *label)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(label);
    return accessible ? accessible->text(QAccessible::Name) : QString();
}

// The link targets of a rich text, in order.
QStringList linkTargets(const QString &html)
{
    QTextDocument document;
    document.setHtml(html);
    QStringList targets;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QString href = it.fragment().charFormat().anchorHref();
            if (!href.isEmpty() && (targets.isEmpty() || targets.last() != href))
                targets << href;
        }
    }
    return targets;
}

QString plainText(const QString &html)
{
    QTextDocument document;
    document.setHtml(html);
    return document.toPlainText();
}

}  // namespace

class WindowOutsideTextTest : public QObject
{
    Q_OBJECT

private slots:
    // The folder messages name the folder: '<' and '>' are refused in a folder, but an entity
    // ("&lt;") would make the label read the message as markup and show another name.
    void folderMessagesShowTheFolderAsWritten_data()
    {
        QTest::addColumn<bool>("isInstall");
        QTest::addColumn<QString>("name");
        QTest::newRow("install folder, entities") << true << QStringLiteral("R&amp;D &lt;b&gt;Tools");
        QTest::newRow("workspace folder, entities") << false << QStringLiteral("Work &lt;img src=x&gt;");
    }
    void folderMessagesShowTheFolderAsWritten()
    {
        QFETCH(bool, isInstall);
        QFETCH(QString, name);
        WindowFixture f;
        // A file where the folder would be: its message names the folder.
        QString folder = f.scratch.path() + QLatin1Char('/') + name;
        QFile file(folder);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();

        f.window->checkPath(folder, isInstall);
        QLabel *message = isInstall ? f.ui->label_warnInstall : f.ui->label_warnSpace;
        QVERIFY(!message->isHidden());
        QVERIFY2(message->text().contains(QDir::toNativeSeparators(f.scratch.path() + QLatin1Char('/') + name)),
                 qPrintable(message->text()));
        QCOMPARE(message->textFormat(), Qt::PlainText);
        QCOMPARE(shownText(message), message->text());
    }

    // A failure under the progress bar may name a file of the package that is in use.
    void failureUnderTheBarShowsFileNamesAsWritten()
    {
        WindowFixture f;
        const QString message = QStringLiteral("Files are in use (R&amp;D <b>x</b>.dll)");
        f.window->showInstallFailed(message);
        QCOMPARE(f.ui->label_tip->textFormat(), Qt::PlainText);
        QCOMPARE(shownText(f.ui->label_tip), message);
    }

    // The links' own rich text takes a configured site as a link target only: a quote or markup
    // in it neither ends the target nor adds to the text.
    void linksTakeTheSiteAsTheirTargetOnly()
    {
        const QString site = QStringLiteral("http://web.invalid/a\"><b>Call 555 0100</b><a href=\"http://other.invalid/&x=1");
        qputenv("MIROVA_WEB_URL", site.toUtf8());
        const auto restore = qScopeGuard([] { qunsetenv("MIROVA_WEB_URL"); });
        WindowFixture f;

        const QString terms = f.ui->label_conditions->text();
        QCOMPARE(linkTargets(terms), (QStringList{site + QStringLiteral("/privacy-policy"),
                                                  site + QStringLiteral("/service-agreement")}));
        QCOMPARE(plainText(terms).trimmed(), QStringLiteral("I agree to the Privacy Policy and Service Agreement"));

        const QString help = f.window->helpLinkText();
        const QString helpPage = site + (edition::international() ? QStringLiteral("/download-package")
                                                                  : QStringLiteral("/download-package/"));
        QCOMPARE(linkTargets(help), QStringList{helpPage});
        QCOMPARE(plainText(help).trimmed(), QStringLiteral("Having trouble?Click here to download full package"));
    }
};

QTEST_MAIN(WindowOutsideTextTest)
#include "test_window_outside_text.moc"
