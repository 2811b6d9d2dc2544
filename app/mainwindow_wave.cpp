// The main window's waveform controls: the zoom buttons and the scroll bar,
// passed to the overview controller (app/overviewcontroller.h).
#include "app/mainwindow.h"
#include "ui_mainwindow.h"

#include "app/overviewcontroller.h"

void MainWindow::on_zoomInTimeButton_clicked() { mOverviewCtl->on_zoomInTimeButton_clicked(); }
void MainWindow::on_zoomOutTimeButton_clicked() { mOverviewCtl->on_zoomOutTimeButton_clicked(); }
void MainWindow::on_zoomInLevelButton_clicked() { mOverviewCtl->on_zoomInLevelButton_clicked(); }
void MainWindow::on_zoomOutLevelButton_clicked() { mOverviewCtl->on_zoomOutLevelButton_clicked(); }
void MainWindow::on_waveScrollBar_valueChanged(int value) { mOverviewCtl->on_waveScrollBar_valueChanged(value); }
