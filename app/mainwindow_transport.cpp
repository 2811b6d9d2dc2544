// The main window's transport buttons, keys and the click beside the
// counter, passed to the transport controller (app/transportcontroller.h).
#include "app/mainwindow.h"
#include "ui_mainwindow.h"

#include <QKeyEvent>
#include <QMouseEvent>

void MainWindow::on_playButton_clicked() {
    mTransportCtl->on_playButton_clicked();
    wakeTick();
}
void MainWindow::on_zeroPlayButton_clicked() {
    mTransportCtl->on_zeroPlayButton_clicked();
    wakeTick();
}
void MainWindow::on_stopButton_clicked() { mTransportCtl->on_stopButton_clicked(); }
void MainWindow::on_recButton_clicked() {
    mTransportCtl->recorder().on_recButton_clicked();
    wakeTick();
}
void MainWindow::on_setPointButtonSetIn_clicked() { mTransportCtl->on_setPointButtonSetIn_clicked(); }
void MainWindow::on_setPointButtonSetOut_clicked() { mTransportCtl->on_setPointButtonSetOut_clicked(); }

// Keys end here: the window is the last to see them.
void MainWindow::keyPressEvent(QKeyEvent *event) { mTransportCtl->keyPressEvent(event); }

void MainWindow::mousePressEvent(QMouseEvent *event) {
    // A click beside the counter commits what was typed into it.
    if (ui->lineEditTime->hasFocus()) {
        ui->lineEditTime->deselect();
        ui->lineEditTime->clearFocus();
        mTransportCtl->timeCounterEnterPressed();
    }
    event->accept();
}
