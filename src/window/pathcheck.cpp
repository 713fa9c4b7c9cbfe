// Choice and check of the install and workspace folders.
#include "window/mainwindow.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

#include <glog/logging.h>

#include "core/foldercheck.h"
#include "core/folders.h"
#include "ui_mainwindow.h"
#include "window/windowstyles.h"

namespace {

// Both names begin with a slash because they are appended to a folder whose trailing slash is
// already cut. In the endsWith test below, the slash also makes the whole folder name count:
// "D:/Old Mirova WorkSpace" does not match.
const QLatin1String kLauncherName("/mirova_launcher.exe");
const QLatin1String kWorkspaceName("/Mirova WorkSpace");

// Taken by value, so only the text for the field gets backslashes; the caller's path keeps its
// forward slashes.
QString shown(QString path)
{
    return path.replace(QLatin1Char('/'), QLatin1Char('\\'));
}

}  // namespace

void MainWindow::checkPath(QString &path, bool isInstall)
{
    // The rule itself (core/foldercheck) is the unattended installation's too; the window shows
    // its verdict under the field.
    const foldercheck::Verdict verdict = foldercheck::check(path, isInstall, !mRun.currentUserOnly());
    switch (verdict) {
    case foldercheck::Verdict::Usable:
        (isInstall ? ui->label_warnInstall : ui->label_warnSpace)->hide();
        updateEditStyles();
        mPathError = false;
        mRun.setNeedElevation(false);
        break;
    case foldercheck::Verdict::NotWritable:
        if (isInstall) {
            // Not a refusal: the install run will ask for administrator rights.
            ui->label_warnInstall->hide();
            updateEditStyles();
            mRun.setNeedElevation(true);
            break;
        }
        showPathError(foldercheck::message(verdict, isInstall, path), isInstall);
        break;
    default:
        showPathError(foldercheck::message(verdict, isInstall, path), isInstall);
        break;
    }
    placeCustomPanel();  // make room for a workspace message
    // The shield follows the folder, except for a text refused before the disk was asked.
    if (verdict != foldercheck::Verdict::UnsupportedCharacters && verdict != foldercheck::Verdict::NoDrive)
        updateShieldIcon();
}

void MainWindow::showPathError(const QString &message, bool isInstall)
{
    if (isInstall) {
        ui->label_warnInstall->show();
        ui->label_warnInstall->setText(message);
        qDebug() << "err style";
        ui->edit_pathInst->setStyleSheet(windowstyles::errorFieldFromCheck());
        announce(ui->label_warnInstall);
    } else {
        ui->label_warnSpace->show();
        ui->label_warnSpace->setText(message);
        ui->edit_pathSpace->setStyleSheet(windowstyles::errorFieldFromCheck());
        announce(ui->label_warnSpace);
    }
    // This also makes on_button_install_clicked return without starting a run.
    mPathError = true;
}

// Turns the dialog's answer into the folder really used, stores it in mRun and hands it back
// through path, so that the following checkPath judges the final folder and not its parent.
void MainWindow::resolvePickedFolder(QString &path, bool isInstall)
{
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    qDebug() << "path to deal: " << path;
    if (isInstall) {
        // A folder that already holds the launcher is taken as it is, so an existing installation
        // is not nested inside itself. Any other folder gets the folder name added.
        mRun.setTargetPath(QFileInfo::exists(path + kLauncherName) ? path
                                                                  : path + QLatin1Char('/') + mRun.folderName());
        qDebug() << "mInstallPath: " << mRun.targetPath();
        path = mRun.targetPath();
    } else {
        // Both the name and the folder's existence are needed: an existing "D:/Mirova WorkSpace"
        // stays, while "D:/Data" becomes "D:/Data/Mirova WorkSpace".
        const bool isWorkspace = path.endsWith(kWorkspaceName, Qt::CaseInsensitive) && QFileInfo::exists(path);
        mRun.setWorkSpacePath(isWorkspace ? path : path + kWorkspaceName);
        qDebug() << "mWorkSpacePath: " << mRun.workSpacePath();
        path = mRun.workSpacePath();
    }
}

// One edit can run this more than once, from the event filter's focus-out and from
// editingFinished, so it must stay repeatable.
void MainWindow::commitTypedFolder(bool isInstall)
{
    if (isInstall) {
        QString text = ui->edit_pathInst->text();
        checkPath(text, true);
        // Ends the lock that focus-in put on the install button. The 2 is Qt::Checked.
        setInstallEnabled(mTermsState == 2 && !mPathError);
        if (!mPathError)
            mRun.setTargetPath(text);  // a typed folder is taken as it stands, no edition name added
        mRun.initWorkspacePath();
        // After Return the field still has the focus, so this sends a focus-out that commits once
        // more through the event filter; the focus is gone by then, which ends the chain.
        ui->edit_pathInst->clearFocus();
    } else {
        QString text = ui->edit_pathSpace->text();
        checkPath(text, false);
        setInstallEnabled(mTermsState == 2 && !mPathError);
        // Compare before setWorkSpacePath below, or the text would always equal the stored path.
        // Leaving the field unchanged does not count as a choice.
        if (!mPathError && text != mRun.workSpacePath())
            mRun.setWorkSpaceChosen(true);
        if (!mPathError)
            mRun.setWorkSpacePath(text);
        ui->edit_pathSpace->clearFocus();
    }
}

void MainWindow::on_button_moreInst_clicked()
{
    qDebug() << "last instal path :" << mTargetParent;
    QString answer = QFileDialog::getExistingDirectory(this, QString(), mTargetParent, QFileDialog::ShowDirsOnly);
    // A cancelled dialog gives an empty string and leaves the earlier choice untouched.
    if (answer.isEmpty())
        return;
    // Kept before resolving, so the next dialog opens at the folder picked and not at the extended
    // one.
    mTargetParent = answer;
    resolvePickedFolder(answer, true);
    checkPath(answer, true);
    setInstallEnabled(mTermsState == 2 && !mPathError);
    ui->edit_pathInst->setText(shown(mRun.targetPath()));
    mRun.initWorkspacePath();
}

void MainWindow::on_button_moreSpace_clicked()
{
    QString answer = QFileDialog::getExistingDirectory(this, QString(), mWorkSpaceParent, QFileDialog::ShowDirsOnly);
    if (answer.isEmpty())
        return;
    mWorkSpaceParent = answer;
    resolvePickedFolder(answer, false);
    checkPath(answer, false);
    setInstallEnabled(mTermsState == 2 && !mPathError);
    // For the workspace, checkPath hides this label only on a usable verdict, so a refused folder
    // is not marked as chosen.
    if (ui->label_warnSpace->isHidden())
        mRun.setWorkSpaceChosen(true);
    ui->edit_pathSpace->setText(shown(mRun.workSpacePath()));
}

// Return in a field commits it too; the keyboard then goes on to the field's browse button
// instead of to nowhere (the commit clears the field's focus).
void MainWindow::on_edit_pathInst_editingFinished()
{
    // Read before the commit clears the focus. When the focus was lost by a click elsewhere this
    // is false, and the focus is not pulled back to the browse button.
    const bool byKey = ui->edit_pathInst->hasFocus();
    commitTypedFolder(true);
    if (byKey)
        ui->button_moreInst->setFocus(Qt::TabFocusReason);
}

void MainWindow::on_edit_pathSpace_editingFinished()
{
    const bool byKey = ui->edit_pathSpace->hasFocus();
    commitTypedFolder(false);
    if (byKey)
        ui->button_moreSpace->setFocus(Qt::TabFocusReason);
}
