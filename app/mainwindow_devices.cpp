// The main window's device and rate lists: the form's reports, passed to the
// device controller (app/devicecontroller.h), and the click on the idle
// device list that looks for devices plugged in since.
#include "app/mainwindow.h"
#include "ui_mainwindow.h"

#include <QMouseEvent>

#include "app/devicecontroller.h"

void MainWindow::on_comboBox_driver_currentIndexChanged(int index) {
    mDeviceCtl->selection().on_comboBox_driver_currentIndexChanged(index);
}
void MainWindow::on_comboBox_asioDev_activated(int index) {
    mDeviceCtl->selection().on_comboBox_asioDev_activated(index);
}
void MainWindow::on_comboBox_asioDev_currentIndexChanged(int) {}
void MainWindow::on_comboBox_recDev_currentIndexChanged(int index) {
    mDeviceCtl->selection().on_comboBox_recDev_currentIndexChanged(index);
}
void MainWindow::on_comboBox_PlayRec_currentIndexChanged(int index) {
    mDeviceCtl->selection().on_comboBox_PlayRec_currentIndexChanged(index);
}
void MainWindow::on_comboBox_asioFreq_currentIndexChanged(int index) {
    mDeviceCtl->on_comboBox_asioFreq_currentIndexChanged(index);
}
void MainWindow::on_comboBox_recFreq_currentIndexChanged(int index) {
    mDeviceCtl->on_comboBox_recFreq_currentIndexChanged(index);
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::KeyPress:
    case QEvent::Wheel:
    case QEvent::Drop:
        if (ui) wakeTick();
        break;
    default: break;
    }
    // Shut-down lets go of the form before the windows still open (the
    // export window among them) are deleted; their going sends the device
    // list events that nothing must act on any more.
    if (ui && watched == ui->comboBox_asioDev && event->type() == QEvent::MouseButtonPress) {
        if (mTransportCtl->refreshPlayStatus() == 0) mDeviceCtl->selection().DeviceListClicked();
    }
    return QMainWindow::eventFilter(watched, event);
}
