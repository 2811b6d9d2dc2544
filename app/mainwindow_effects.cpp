// The main window's effect buttons (the effects and mixer controllers open
// their windows; none has a visible trigger in this build) and the region gain
// entry of the main form.
#include "app/mainwindow.h"
#include "ui_mainwindow.h"

#include <algorithm>
#include <cmath>

// ---- The form's effect buttons ----

void MainWindow::on_pushVsa_clicked() { mEffectsCtl->on_pushVsa_clicked(); }
void MainWindow::on_pushDynamics_clicked() { mEffectsCtl->on_pushDynamics_clicked(); }
void MainWindow::on_pushLissajous_clicked() { mEffectsCtl->on_pushLissajous_clicked(); }
void MainWindow::on_pushButtonTlTest_clicked() { mEffectsCtl->on_pushButtonTlTest_clicked(); }
void MainWindow::on_pushCh1PEQ_clicked() { mMixerCtl->on_pushCh1PEQ_clicked(); }

// ---- Region gain entry ----

// The gain is capped at +6 dB (10^0.3); there is no lower limit.
void MainWindow::on_lineEditGain_dB_editingFinished() {
    bool ok = false;
    double g = ui->lineEditGain_dB->text().toDouble(&ok);
    if (!ok) g = 0.0;
    const double exponent = g > 6.0 ? 0.3 : g / 20.0;
    const float gain = std::pow(10.0f, static_cast<float>(exponent));
    trackGraphic *view = ui->widgetTrack1;
    view->gainChanged(gain);
    view->mGainLine = std::min(1.0f, gain);
    view->update();
    ui->lineEditGain_dB->setCursorPosition(0);
}

void MainWindow::on_lineEditGain_dB_returnPressed() { on_lineEditGain_dB_editingFinished(); }
