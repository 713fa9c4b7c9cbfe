// Form set-up after setupUi, the run-time restyling of the window and its language decisions.
#include "window/mainwindow.h"

#include <QFile>
#include <QFont>
#include <QIcon>
#include <QLabel>

#include "core/edition.h"
#include "core/endpoints.h"
#include "core/folders.h"
#include "ui_mainwindow.h"
#include "window/windowstyles.h"

namespace {

// The form's texts name "Microsoft YaHei", which only Windows has. Elsewhere Latin letters are
// drawn with a font of similar width and line height (the fixed label sizes were made for it),
// and Chinese characters with a CJK font, so that they never show as boxes. For a Chinese UI the
// CJK font leads, so that Chinese texts do not fall back to a heavier default face.
void substituteWindowsFont(bool chineseFirst)
{
    const QString family = QStringLiteral("Microsoft YaHei");
    const QStringList latin{QStringLiteral("Liberation Sans"), QStringLiteral("Arimo")};
    const QStringList cjk{QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans SC"),
                          QStringLiteral("Source Han Sans SC"), QStringLiteral("WenQuanYi Micro Hei"),
                          QStringLiteral("Droid Sans Fallback")};
    QFont::removeSubstitutions(family);
    QFont::insertSubstitutions(family, chineseFirst ? cjk + latin : latin + cjk);
}

// A web-site base as configured, without a trailing "/" so that the fixed paths can follow.
QString siteBase(QString base)
{
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

}  // namespace

void MainWindow::initUi()
{
    substituteWindowsFont(mLanguage.contains(QLatin1String("zh")));

    mTermsState = 0;

    ui->button_launch->hide();
    ui->label_tip->hide();
    ui->label_tip->setOpenExternalLinks(true);
    ui->label_info->hide();
    ui->bar_progress->hide();
    ui->bar_progress->setAutoFillBackground(true);
    ui->label_warnInstall->hide();
    ui->label_warnSpace->hide();
    ui->widget_custom->hide();
    // These labels show text the installer did not write: the release service's version, a
    // typed or found folder in a folder message. Such text is shown as it is, never read as
    // markup (a tag would change the label, an entity would show another folder).
    for (QLabel *outside : {ui->label_version, ui->label_warnInstall, ui->label_warnSpace})
        outside->setTextFormat(Qt::PlainText);

    // 0-100 download, 100-200 package unpacking, 200-250 runtime unpacking; 255 is never reached.
    ui->bar_progress->setMaximum(255);
    ui->bar_progress->setMinimum(0);
    ui->bar_progress->setValue(0);
    ui->bar_progress->setTextVisible(false);

    ui->button_retry->hide();
    setInstallEnabled(false);

    mPathError = false;
    setWindowTitle(QStringLiteral("InstallWizard"));
    mDragging = false;

    ui->widget_select->setFixedSize(650, 88);
    ui->widget_path->setFixedSize(650, 88);
    setFixedSize(650, 368);

    ui->label_cusicon->setStyleSheet(QStringLiteral("image:url(:/image/chevron_down.png)"));

    ui->button_min->setIcon(QIcon(QStringLiteral(":/image/minimize.png")));
    ui->button_close->setIcon(QIcon(QStringLiteral(":/image/cancel.png")));
    ui->button_moreInst->setIcon(QIcon(QStringLiteral(":/image/more.png")));
    ui->button_moreSpace->setIcon(QIcon(QStringLiteral(":/image/more.png")));

    ui->label_existtip->hide();

    for (QObject *watched : {static_cast<QObject *>(ui->widget_drag), static_cast<QObject *>(ui->widget_layoutcus),
                             static_cast<QObject *>(ui->widget_cur), static_cast<QObject *>(ui->widget_all),
                             static_cast<QObject *>(ui->edit_pathInst), static_cast<QObject *>(ui->edit_pathSpace),
                             static_cast<QObject *>(ui->widget_install), static_cast<QObject *>(this)}) {
        watched->installEventFilter(this);
    }

    // A crashed or killed earlier run may have left its unpacking tool in the temporary folder.
    // A read-only attribute would block the deletion, so the file is made writable first.
    for (const char *name : {"7z.exe", "7z.dll"}) {
        const QString leftover = folders::tempFolder() + QLatin1String(name);
        QFile::setPermissions(leftover, QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
        if (QFile::exists(leftover))
            QFile::remove(leftover);
    }
}

void MainWindow::updateEditStyles()
{
    // "Visible" here means not hidden within its panel: the window may not be shown yet.
    QString installStyle = ui->edit_pathInst->hasFocus() ? windowstyles::focusedField() : windowstyles::normalField();
    if (!ui->label_warnInstall->isHidden())
        installStyle = windowstyles::errorField();
    QString workspaceStyle = ui->edit_pathSpace->hasFocus() ? windowstyles::focusedField() : windowstyles::normalField();
    if (!ui->label_warnSpace->isHidden())
        workspaceStyle = windowstyles::errorField();
    ui->edit_pathInst->setStyleSheet(installStyle);
    ui->edit_pathSpace->setStyleSheet(workspaceStyle);
}

void MainWindow::setInstallEnabled(bool on)
{
    ui->widget_install->setEnabled(on);
    const double alpha = on ? 1.0 : 0.3;
    ui->widget_install->setStyleSheet(windowstyles::installArea().arg(alpha));
    ui->label_insicon->setStyleSheet(on ? QStringLiteral("image: url(:/image/shield.png);")
                                        : QStringLiteral("image: url(:/image/shield_disable.png);"));
    ui->label_instext->setStyleSheet(windowstyles::installText().arg(alpha));
}

void MainWindow::setWorkspaceEditable(bool on)
{
    ui->button_moreSpace->setEnabled(on);
    ui->edit_pathSpace->setEnabled(on);
    const bool showNote = !on && !ui->widget_custom->isHidden() && ui->label_warnInstall->isHidden();
    ui->label_existtip->setVisible(showNote);
    if (showNote)
        announce(ui->label_existtip);
    if (on) {
        ui->edit_pathSpace->setStyleSheet(windowstyles::normalField());
        ui->button_moreSpace->setIcon(QIcon(QStringLiteral(":/image/more.png")));
    } else {
        ui->edit_pathSpace->setStyleSheet(windowstyles::disabledField());
        ui->button_moreSpace->setIcon(QIcon(QStringLiteral(":/image/more_disabled.png")));
    }
}

void MainWindow::updateShieldIcon()
{
    if (!mRun.currentUserOnly() || mRun.needElevation()) {
        ui->label_insicon->show();
        const int x = mLanguage.contains(QLatin1String("zh")) ? 20 : 10;
        ui->label_insicon->move(x, ui->label_insicon->y());
        ui->label_instext->move(36, ui->label_instext->y());
    } else {
        ui->label_insicon->hide();
        ui->label_instext->move(25, ui->label_instext->y());
    }
}

void MainWindow::placeCustomPanel()
{
    // The workspace row moves up by 18 pixels when its message line is not needed.
    const QRect field = ui->widget_editInst->geometry();
    const int y = ui->label_warnSpace->isHidden() ? field.y() + field.height() - 16
                                                  : field.y() + field.height() + 2;
    ui->widget_custom->move(ui->widget_custom->x(), y);
}

void MainWindow::applyLanguageLayout(const QString &language)
{
    substituteWindowsFont(language.contains(QLatin1String("zh")));
    if (language.contains(QLatin1String("zh-"))) {
        ui->label->setStyleSheet(QStringLiteral("border-image: url(:/image/bg_cn.png);"));
        // Chinese labels are shorter: the fields start further left and grow by 56 pixels.
        for (QWidget *message : {static_cast<QWidget *>(ui->label_warnInstall),
                                 static_cast<QWidget *>(ui->label_existtip),
                                 static_cast<QWidget *>(ui->label_warnSpace)}) {
            message->move(100, message->y());
        }
        for (QWidget *frame : {ui->widget_editInst, ui->widget_editSpace})
            frame->setGeometry(100, frame->y(), frame->width() + 56, frame->height());
        for (QWidget *edit : {static_cast<QWidget *>(ui->edit_pathInst), static_cast<QWidget *>(ui->edit_pathSpace)})
            edit->resize(edit->width() + 56, edit->height());
        for (QWidget *button : {static_cast<QWidget *>(ui->button_moreInst), static_cast<QWidget *>(ui->button_moreSpace)})
            button->move(button->x() + 56, button->y());
        ui->widget_cur->resize(ui->widget_cur->width() - 60, ui->widget_cur->height());
        ui->widget_cur->move(100, ui->widget_cur->y());
        ui->widget_all->move(230, ui->widget_all->y());
        ui->check_term->move(ui->check_term->x() + 55, ui->check_term->y());
        ui->label_conditions->move(ui->label_conditions->x() + 55, ui->label_conditions->y());
    } else {
        ui->label->setStyleSheet(QStringLiteral("border-image: url(:/image/bg_en.png);"));
    }
    mLanguage = language;
    updateShieldIcon();
}

void MainWindow::setTermsText(const QString &language)
{
    ui->label_conditions->setOpenExternalLinks(true);
    const endpoints::TermsPages pages = endpoints::termsPages(language);
    const QString &privacyPage = pages.privacyPolicy;
    const QString &agreementPage = pages.serviceAgreement;
    ui->label_conditions->setText(
        tr("<p style=\"color: rgba(255, 255, 255, 0.4);\">I agree to the <a style=\"color: rgba(255, 255, 255, 0.4);\" "
           "href=\"%1\">Privacy Policy</a> and <a style=\"color: rgba(255, 255, 255, 0.4);\" href=\"%2\">Service "
           "Agreement</a></p>")
            .arg(privacyPage.toHtmlEscaped(), agreementPage.toHtmlEscaped()));
    setTermsName(ui->label_conditions->text());
}

QString MainWindow::helpLinkText() const
{
    // The region word of the build chooses the site; only the international build links abroad.
    const bool international = edition::international();
    const QString page = international ? siteBase(endpoints::internationalWebSite()) + QStringLiteral("/download-package")
                                       : siteBase(endpoints::chineseWebSite()) + QStringLiteral("/download-package/");
    return tr("<p style=\"color: rgba(255, 255, 255, 0.4);\">Having trouble?<a style=\"color: rgba(255, 255, 255, "
              "0.4);\" href=\"%1\">Click here to download full package</a></p>")
        .arg(page.toHtmlEscaped());
}
