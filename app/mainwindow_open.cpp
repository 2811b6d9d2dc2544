// The main window's roads to an open file and its track buttons: the drop,
// the OPEN, ADD TRACK, DEL, TAG INFO. and MIXER buttons, passed to the
// controllers (app/filescontroller.h), and the EDIT window button.
#include "app/mainwindow.h"
#include "ui_mainwindow.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

#include "editing/dialogedit.h"
#include "editing/editwindow.h"
#include "editing/timelinemgr.h"

void MainWindow::dragEnterEvent(QDragEnterEvent *event) {
    if (event->mimeData() && event->mimeData()->hasFormat(QStringLiteral("text/uri-list"))) {
        event->setDropAction(event->proposedAction());
        event->accept();
    }
}

void MainWindow::dropEvent(QDropEvent *event) {
    if (DialogEdit *edit = mExportWindow.built(); edit && edit->isVisible()) {
        QMessageBox box(QMessageBox::Warning, QString(), tr("Cannot open while exporting."), QMessageBox::Ok, this);
        box.exec();
        return;
    }
    const QMimeData *data = event->mimeData();
    if (!data || !data->hasUrls() || data->urls().isEmpty()) return;
    // Only the first of several dropped files is opened.
    openFile(data->urls().first().toLocalFile(), kFileOpenReplace);
}

void MainWindow::openFile(QString path, int mode) {
    mFilesCtl->openFile(path, mode);
    wakeTick();
}

void MainWindow::on_pushButtonOpen_clicked() { mFilesCtl->on_pushButtonOpen_clicked(); }
void MainWindow::on_pushButtonAdd_clicked() { mFilesCtl->on_pushButtonAdd_clicked(); }
void MainWindow::on_pushButtonDel_clicked() { mFilesCtl->on_pushButtonDel_clicked(); }
void MainWindow::on_pushButtonEditTag_clicked() { mFilesCtl->on_pushButtonEditTag_clicked(); }
void MainWindow::on_pushMixer_clicked() { mMixerCtl->showMixerWindow(); }

void MainWindow::on_pushEditWin_clicked() {
    if (!mTimelineMgr) mTimelineMgr = new timelineMgr(nullptr);
    if (QWidget *window = mTimelineMgr->getEditWIndowPointer()) {
        window->show();
        window->raise();
    }
}
