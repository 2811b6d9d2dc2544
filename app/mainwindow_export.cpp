// The main window's EXPORT and COMBINE buttons, passed to the export
// controller (app/exportcontroller.h).
#include "app/mainwindow.h"

void MainWindow::on_pushButtonEdit_clicked() { mExportCtl->on_pushButtonEdit_clicked(); }
void MainWindow::on_pushButton_Combine_clicked() { mExportCtl->on_pushButton_Combine_clicked(); }
