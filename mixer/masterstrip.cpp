/*
 * Keeps the master level in step between fader, text field and mixer. A fader move goes from pixel
 * to table step to dB, while a typed level goes from text to dB and then moves the fader; both
 * store mLevel before reporting, because the signal carries no value. Meter data and meter
 * repainting are passed on by separate calls, and the mute state lives in the strip rather than in
 * its button.
 */
#include "mixer/masterstrip.h"

#include <QPixmap>

#include "meter/drawingmeterwidget.h"
#include "meter/metergraphic.h"
#include "mixer/stripfader.h"
#include "mixer/striptext.h"
#include "ui_masterstrip.h"

namespace {

const char *const kMasterKnobOnPicture = ":/resources2/parts/volume_on.png";
const char *const kMasterKnobOffPicture = ":/resources2/parts/volume_off.png";
constexpr int kMasterMeterPeriodMs = 45;

}  // namespace

masterstrip::masterstrip(QWidget *parent) : QWidget(parent), ui(new Ui::masterstrip) {
    ui->setupUi(this);

    meterGraphic *meter = ui->widgetMeter;
    meter->connectParts(ui->widgetMeterL, ui->widgetOverL, ui->widgetMeterR, ui->widgetOverR);
    meter->setMeterUpdateTiming(kMasterMeterPeriodMs);
    const double silence[2] = {0.0, 0.0};
    // Gives the meter a silent stereo reading to start from, before the mixer feeds it.
    meter->setMeterData(silence, 0, kMasterMeterPeriodMs);
    meter->setOver(false);

    WidgetMixvolBase *track = ui->widgetVolBase;
    track->mKnob = ui->label_FaderTopVol;
    track->mKnob->mTravel = track->height();
    // volChanged looks positions up in this table, so it is built before the fader signals are
    // connected and the fader is placed.
    track->makeVolTable();

    connect(track, &WidgetMixvolBase::faderMoved, this, &masterstrip::volChanged);
    connect(ui->label_FaderTopVol, &faderTopVol::faderMoved, this, &masterstrip::volChanged);
    connect(track, &WidgetMixvolBase::mouseReleased, this, &masterstrip::volChangedFixed);

    // Field and fader start at 0 dB to match mLevel's initial 0. Nothing outside can be connected
    // yet, so no report from here reaches the mixer.
    ui->lineEditVol->setText(QStringLiteral("0.0"));
    track->setVolumePosition(0.0);
    placeMeter();
    ui->widgetMeterL->setHorizontal(false);
    ui->widgetMeterR->setHorizontal(false);
}

masterstrip::~masterstrip() { delete ui; }

void masterstrip::placeMeter() {
    ui->widgetMeter->setGeometry(50, 297, 30, 160);
    ui->widgetMeterL->setGeometry(0, 15, 10, 140);
    ui->widgetMeterR->setGeometry(15, 15, 10, 140);
    ui->widgetOverL->setGeometry(0, 0, 10, 10);
    ui->widgetOverR->setGeometry(15, 0, 10, 10);
}

void masterstrip::volChanged(int position) {
    const tMixVolSlot *table = ui->widgetVolBase->mVolTable;
    const int slot = mixvol_slotAtPixel(table, position);
    // A position without a table step changes nothing: level, text and knob picture stay, and no
    // report goes out.
    if (slot < 0) return;
    mLevel = table[slot].level;
    ui->lineEditVol->setText(strip_levelText(mLevel));
    ui->label_FaderTopVol->setPixmap(QPixmap(QString::fromLatin1(kMasterKnobOnPicture)));
    emit reportVolumeChanged();
}

// Ends the lit knob picture that volChanged sets on each move. The level needs no report here,
// since the moves have already sent it.
void masterstrip::volChangedFixed() { ui->label_FaderTopVol->setPixmap(QPixmap(QString::fromLatin1(kMasterKnobOffPicture))); }

void masterstrip::on_lineEditVol_editingFinished() {
    const float dB = strip_parseLevel(ui->lineEditVol->text());
    // Writes the parsed number back, so the field shows the level in use rather than the raw
    // typing.
    ui->lineEditVol->setText(strip_levelText(dB));
    ui->widgetVolBase->setVolumePosition(dB);
    ui->lineEditVol->clearFocus();
    // Set after the fader is moved, so the exact typed level stands even if the move itself
    // reported a table step.
    mLevel = dB;
    emit reportVolumeChanged();
}

void masterstrip::on_pushButtonMute_clicked() {
    mMuteOn = !mMuteOn;
    // The member decides and the button follows. setChecked does not raise clicked, so this slot
    // is not entered again.
    ui->pushButtonMute->setChecked(mMuteOn);
    emit muteButtonClicked(mMuteOn);
}

void masterstrip::on_pushPEQ_clicked() { emit eqButtonClicked(); }

void masterstrip::setMeterData(const double *levels, int mode, int intervalMs) {
    ui->widgetMeter->setMeterData(levels, mode, intervalMs);
}

void masterstrip::updateMeter() { ui->widgetMeter->repaintMeter(); }

void masterstrip::redrawWindow() {
    placeMeter();
    update();
}

void masterstrip::setOutputChannels(int channels) {
    // addItems appends, so the old device's pairs must go first.
    ui->comboBoxOutBus->clear();
    ui->comboBoxOutBus->addItems(strip_pairItems(channels, true));
}

void masterstrip::setCurrentOutputBus(int bus) {
    ui->comboBoxOutBus->setCurrentIndex(bus);
    // Sent even when the list already stood at this bus, unlike a signal from the list itself.
    emit currentOutputChanged(bus);
}
