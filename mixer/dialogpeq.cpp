/*
 * Edits a four-band equalizer record and keeps the window's fields, Q bars, knob and graph in step
 * with it. The window works on a record it does not own: sendPeqParam() binds it and places the
 * graph's points, then setEqParamOfDialogEq() fills the controls from it. A change made in a
 * field, a Q bar or the graph is stored in the record, the band's filter is set up again, its
 * response is sampled into the graph and the curve is redrawn. Bands are numbered in the window
 * opposite to the record, so they are reached through band(), which needs a bound record.
 */
#include "mixer/dialogpeq.h"

#include <QFont>
#include <QPalette>
#include <QPixmap>

#include <algorithm>
#include <cmath>

#include "dsp/peakeq.h"
#include "engine/engine.h"
#include "mixer/eqcontrols.h"
#include "mixer/widgeteq.h"
#include "ui_dialogpeq.h"
#include "widgets/indicators.h"
#include "widgets/knobs.h"
#include "widgets/valuebars.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kLog20 = 1.3010299956639813;
constexpr double kLog40k = 4.6020599913279625;
// Both axis rules meet at this rate: half of 80000 is 40000, whose log10 is kLog40k, so the axis
// end does not jump there.
constexpr int kAxisHalfRateLimit = 80000;  // up to this rate the axis ends at half the rate
constexpr double kDialRadius = 18.0;       // pixels from the dial's centre to the pointer's corner
constexpr double kDialCentre = 26.5;
constexpr double kDialSweep = 0.75 * kPi;  // radians at ±18 dB

const QString kParts = QStringLiteral(":/resources2/parts/");

// Places of the controls that refresh() puts back.
const QRect kQBarRect[kEqBands] = {{152, 441, 100, 14}, {323, 441, 100, 14}, {493, 441, 100, 14}, {663, 441, 100, 14}};
const QRect kGraphRect(120, 10, 670, 260);
const QRect kKnobRect(27, 221, 64, 64);
const QRect kPointerRect(27, 7, 11, 11);

// Record band of window band n (EQ1 is band 3).
int recordBand(int n) { return kEqBands - 1 - n; }

void setPicture(QLabel *label, const QString &path) { label->setPixmap(QPixmap(path)); }

}  // namespace

// ---- Arithmetic --------------------------------------------------------------

double peq_readNumber(const QString &text) {
    bool ok = false;
    const double v = text.toDouble(&ok);
    // Infinity and NaN count as unreadable too, since std::clamp in the range checks would let a
    // NaN through to the filter. Callers clamp the 0 returned here: unreadable text gives 0 dB for
    // a gain, but kPeqFreqMin for a frequency.
    return ok && std::isfinite(v) ? v : 0.0;
}

// The angle runs clockwise from straight up, and y grows downwards, hence the minus before the
// cosine. At 0 dB the corner is at (26.5, 8.5), truncated to (26, 8). At +18 dB the angle is 135
// degrees, sine and cosine are 0.707 and -0.707, and the corner lands on (39, 39); at -18 dB it is
// (13, 39).
QPoint peq_dialPointerPos(double totalDb) {
    const double theta = totalDb / kPeqGainMax * kDialSweep;
    return QPoint(static_cast<int>(std::trunc(kDialCentre + kDialRadius * std::sin(theta))),
                  static_cast<int>(std::trunc(kDialCentre - kDialRadius * std::cos(theta))));
}

// One switched-on band is enough for false, even if its gain is 0 dB. The volume must be exactly
// 0.0, with no tolerance, and a null volume pointer also gives false.
bool peq_dsdPure(const tPEQ &peq, const double *mainVolumeDb) {
    for (const peakEq &b : peq.band)
        if (b.mBandOn) return false;
    return mainVolumeDb && *mainVolumeDb == 0.0;
}

QString peq_areaStyle(bool active) {
    const QString picture = kParts + (active ? QStringLiteral("Area_on.png") : QStringLiteral("Area_off.png"));
    return QStringLiteral("background-image: url(%1);\nborder-image: url(%1);").arg(picture);
}

// A band that is off shows the same picture whether the whole equalizer is on or not; only a band
// that is on tells the two apart.
QString peq_onOffPicture(bool eqOn, bool bandOn) {
    if (!bandOn) return kParts + QStringLiteral("button-OFF_disable.png");
    return kParts + (eqOn ? QStringLiteral("button-ON.png") : QStringLiteral("button-ON_disable.png"));
}

// The name is built from three parts: "TYPE-Peak", selected but not active, gives
// TYPE-Peak_on_disable.png. The pieces must match the resource file names exactly, because QPixmap
// gives an empty picture for a path it cannot load.
QString peq_typePicture(const char *shown, bool selected, bool active) {
    return kParts + QLatin1String(shown) + (selected ? QStringLiteral("_on") : QStringLiteral("_off")) +
           (active ? QString() : QStringLiteral("_disable")) + QStringLiteral(".png");
}

// Maps a pixel to a frequency on a logarithmic axis. The exponent runs linearly from ratio *
// logTop, which is log10 of 20, at pos 0 to logTop at pos = width. At a rate of 48000 the left
// edge gives 20 Hz and the middle gives the square root of 20 * 24000, rounded to 693. The right
// edge gives 24000, which is not below half the rate and so becomes 23999.
int peq_freqAtPosition(int pos, int width, double logTop, double ratio, int rate) {
    if (width <= 0) return 0;
    const double w = width;
    const double f = std::pow(10.0, ((pos * (w - ratio * w) / w) + ratio * w) * logTop / w);
    const int hz = static_cast<int>(std::trunc(f + 0.5));
    const int half = rate / 2;
    return hz >= half ? half - 1 : hz;
}

// ---- Construction --------------------------------------------------------------

DialogPeq::DialogPeq(QWidget *parent) : QDialog(parent), ui(new Ui::DialogPeq) {
    ui->setupUi(this);
    mBand[0] = {ui->textEditFreq1, ui->textEditGain1, ui->textEditQ1, ui->widget_Q1, ui->labelEq1OnOff};
    mBand[1] = {ui->textEditFreq2, ui->textEditGain2, ui->textEditQ2, ui->widget_Q2, ui->labelEq2OnOff};
    mBand[2] = {ui->textEditFreq3, ui->textEditGain3, ui->textEditQ3, ui->widget_Q3, ui->labelEq3OnOff};
    mBand[3] = {ui->textEditFreq4, ui->textEditGain4, ui->textEditQ4, ui->widget_Q4, ui->labelEq4OnOff};
    mLogFreqTop = std::log10(0.5 * mSampleRate);
    mLogFreqRatio = kLog20 / mLogFreqTop;

    using P = DialogPeq;
    // The connected signals do not say which band they come from, so each band has slots of its
    // own. These tables list them in window order, and entry n must belong to mBand[n], or a field
    // would change another band.
    void (P::*const freqText[kEqBands])() = {&P::eq1freqTextEntered, &P::eq2freqTextEntered, &P::eq3freqTextEntered,
                                             &P::eq4freqTextEntered};
    void (P::*const gainText[kEqBands])() = {&P::eq1GainTextEntered, &P::eq2GainTextEntered, &P::eq3GainTextEntered,
                                             &P::eq4GainTextEntered};
    void (P::*const qText[kEqBands])() = {&P::eq1QTextEntered, &P::eq2QTextEntered, &P::eq3QTextEntered,
                                          &P::eq4QTextEntered};
    void (P::*const qBar[kEqBands])(int) = {&P::eq1QConfirmed, &P::eq2QConfirmed, &P::eq3QConfirmed, &P::eq4QConfirmed};
    void (P::*const freqDone[kEqBands])() = {&P::eq1FreqEditingFinished, &P::eq2FreqEditingFinished,
                                             &P::eq3FreqEditingFinished, &P::eq4FreqEditingFinished};
    void (P::*const gainDone[kEqBands])() = {&P::eq1GainEditingFinished, &P::eq2GainEditingFinished,
                                             &P::eq3GainEditingFinished, &P::eq4GainEditingFinished};
    void (P::*const qDone[kEqBands])() = {&P::eq1QeditingFinished, &P::eq2QeditingFinished, &P::eq3QeditingFinished,
                                          &P::eq4QeditingFinished};
    void (P::*const onOff[kEqBands])(int) = {&P::Eq1OnOff_clicked, &P::Eq2OnOff_clicked, &P::Eq3OnOff_clicked,
                                             &P::Eq4OnOff_clicked};
    for (int n = 0; n < kEqBands; ++n) {
        const BandControls &c = mBand[n];
        connect(c.freq, &widgetEqParamText::enterKeyPressed, this, freqText[n]);
        connect(c.gain, &widgetEqParamText::enterKeyPressed, this, gainText[n]);
        connect(c.q, &widgetEqParamText::enterKeyPressed, this, qText[n]);
        connect(c.qBar, &WidgetQbar::qValueChanged, this, qBar[n]);
        connect(c.freq, &QLineEdit::editingFinished, this, freqDone[n]);
        connect(c.gain, &QLineEdit::editingFinished, this, gainDone[n]);
        connect(c.q, &QLineEdit::editingFinished, this, qDone[n]);
        connect(c.onOff, &eqOnOffButton::mousePressed, this, onOff[n]);
    }
    connect(ui->widgetEQ, &widgetEq::eqParamChanged, this, &P::eqParamChangedByGraph);
    connect(ui->labelEQ1Type, &eqtypesw::selEqType, this, &P::selectEQ1Type);
    connect(ui->labelEqTypeShelf, &eqtypesw::selEqType, this, &P::selectEQ1Shelving);
    connect(ui->labelEQ4TypePeak, &eqtypesw::selEqType, this, &P::selectEQ4TypePeak);
    connect(ui->labelEq4TypeShelf, &eqtypesw::selEqType, this, &P::selectEQ4Shelving);
    connect(ui->labelEq4TypeLF, &eqtypesw::selEqType, this, &P::selectEQ4LF);
    connect(ui->labelEQOnOff, &eqIndicator::selEqOnOff, this, &P::selAllEqOnOff);
    connect(ui->widgetEqTotalGainBase, &widget_knob::valueChanged, this, &P::eqGainChanged);
    connect(ui->textEditEqGain, &QLineEdit::editingFinished, this, &P::eqGainEditingFinished);

    ui->labelEQOnOff->selectClickControl(kIndicatorToggle);
    ui->widgetEqTotalGainBase->prepareKnobTable(kPeqKnobSteps, -kPeqGainMax, kPeqGainMax, kPeqKnobResolution,
                                                kChangeLinear);
    ui->textEditFreq1->clearFocus();
    ui->widgetEQ->setGeometry(kGraphRect);

    // The graph's scale captions: light on the graph's black, the
    // analyser's dB scale dimmer and its top caption smaller.
    const QColor light(240, 240, 240);
    for (QLabel *label : {ui->label20Hz, ui->label50Hz, ui->label100Hz, ui->label200Hz, ui->label500Hz, ui->label1kHz,
                          ui->label2kHz, ui->label5kHz, ui->label10kHz, ui->label20kHz, ui->labeldB, ui->label18dB,
                          ui->label12dB, ui->label6dB, ui->label0dB, ui->labelm6dB, ui->labelm12dB, ui->labelm18dB}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::All, QPalette::WindowText, light);
        label->setPalette(palette);
    }
    QFont small = ui->labelm30rta->font();
    small.setPointSize(6);
    ui->labelm30rta->setFont(small);
    for (QLabel *label : {ui->labelm30rta, ui->labelm60rta, ui->labelm90rta}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::All, QPalette::WindowText, QColor(180, 180, 180));
        label->setPalette(palette);
    }
    setUpSpectrumFeed();
}

DialogPeq::~DialogPeq() {
    // The controls outlive this part of the window: a field that loses the
    // focus while they are torn down still reports editingFinished.
    for (QObject *child : findChildren<QObject *>()) child->disconnect(this);
    // This frees only the struct of pointers. The controls are children of the window and are
    // deleted later by the base class destructor, which is why the connections have to be cut
    // first.
    delete ui;
}

// ---- Binding and filling ----------------------------------------------------------

void DialogPeq::sendPeqParam(tPEQ *peq, int sampleRate, double *mainVolumeDb) {
    // Both pointers are kept, so the record and the volume must outlive the binding. A null record
    // unbinds the window: edits of the bands then return without effect.
    mPeq = peq;
    mSampleRate = sampleRate;
    // 44100 puts the axis end at 22050 Hz, while 192000 is above the limit and ends at 40 kHz. The
    // ratio below is the share of the axis exponent taken up by 20 Hz, so it must be computed
    // after the top.
    mLogFreqTop = sampleRate <= kAxisHalfRateLimit ? std::log10(0.5 * sampleRate) : kLog40k;
    mLogFreqRatio = kLog20 / mLogFreqTop;
    mMainVolumeDb = mainVolumeDb;
    // The graph checks the bound record's bands against the new rate's
    // limit, not the points a previous binding left in it.
    if (mPeq) setEqParamOfWidgetEq();
    ui->widgetEQ->setSampleRate(sampleRate);
}

void DialogPeq::setEqParamOfWidgetEq() {
    if (!mPeq) return;
    widgetEq *graph = ui->widgetEQ;
    for (int n = 0; n < kEqBands; ++n) {
        const peakEq &b = band(n);
        // The third value is derived from the first, so both have to be written together. The
        // frequency must be above 0 for the logarithm to be finite.
        graph->mBandPoint[n] = {b.mFreq, b.mGain, std::log10(b.mFreq)};
    }
}

// Fills the controls from the bound record after sendPeqParam(), whose sample rate the filters
// need here. The graph's points are not copied again. Filters and curve samples come first, then
// knob and texts, and the redraws last, so that they show the new data.
void DialogPeq::setEqParamOfDialogEq() {
    if (!mPeq) return;
    for (int n = 0; n < kEqBands; ++n) {
        peakEq &b = band(n);
        if (n == 3) b.setShelvLo(false);  // EQ4's shelf is the high one
        b.setupParam(b.mGain, b.mFreq, b.mQ, static_cast<double>(mSampleRate), b.mType);
        calcEqCurve(&b, n);
        mBand[n].q->setValue(b.mQ);
        mBand[n].qBar->setQvalue(b.mQ);
    }
    ui->labelEQOnOff->changeEqIndicator(switchOnThroughRecord());
    ui->widgetEqTotalGainBase->setKnobValue(mPeq->totalGainDb);
    redrawEqTotalGainKnob();
    eqTotalGainTopRedraw();
    for (int n = 0; n < kEqBands; ++n) {
        mBand[n].freq->setAlignment(Qt::AlignRight);
        mBand[n].gain->setAlignment(Qt::AlignRight);
        mBand[n].q->setAlignment(Qt::AlignRight);
    }
    ui->textEditEqGain->setAlignment(Qt::AlignRight);
    ui->textEditEqGain->setText(QString::number(mPeq->totalGainDb, 'f', 1));
    for (int n = 0; n < kEqBands; ++n) {
        mBand[n].freq->setText(QString::number(band(n).mFreq, 'f', 0));
        mBand[n].gain->setText(QString::number(band(n).mGain, 'f', 1));
    }
    // Passes on which curves are shown and which points are lit before the curves are redrawn
    // below.
    checkEqOnOrNot();
    for (int n = 0; n < kEqBands; ++n) ui->widgetEQ->redrawEqCurve(n);
    for (int n = 0; n < kEqBands; ++n) redrawBandInfo(n);
}

void DialogPeq::refresh() {
    ui->widgetEqTotalGainBase->prepareKnobTable(kPeqKnobSteps, -kPeqGainMax, kPeqGainMax, kPeqKnobResolution,
                                                kChangeLinear);
    for (int n = 0; n < kEqBands; ++n) mBand[n].qBar->setGeometry(kQBarRect[n]);
    ui->widgetEQ->setGeometry(kGraphRect);
    ui->widgetEqTotalGainBase->setGeometry(kKnobRect);
    ui->label_EqTotalGainTop->setGeometry(kPointerRect);
    // Has to follow setGeometry(), which gives the pointer its size but also moves it to a fixed
    // place; this moves it back to the angle of the current gain.
    eqTotalGainTopRedraw();
    ui->textEditFreq1->clearFocus();
    ui->textEditFreq1->valueConfirmed();
}

// Sets the total gain from outside the window's own controls. The value is not clamped here,
// unlike a typed one. The record is written before the pointer is redrawn, because the pointer's
// position is read from the record.
void DialogPeq::setEqTotalGain(double dB) {
    ui->textEditEqGain->setText(QString::number(dB, 'f', 1));
    storeTotalGain(dB);
    ui->widgetEqTotalGainBase->setKnobValue(dB);
    eqTotalGainTopRedraw();
}

// ---- Bands -------------------------------------------------------------------------

peakEq &DialogPeq::band(int n) const { return mPeq->band[recordBand(n)]; }

// Samples the band's response at the frequencies already held in the graph's row and overwrites
// only their dB values. Callers run setupParam() first, so that the curve belongs to the new
// settings. A null band or a row outside the graph is ignored.
void DialogPeq::calcEqCurve(peakEq *b, int row) {
    if (!b || row < 0 || row >= kEqGraphBands) return;
    const double rate = mSampleRate;
    for (tEqCurvePoint &p : ui->widgetEQ->mCurve[row]) p.dB = b->calcDBatFreq(rate, p.freq);
}

// Common last step for typed values and the Q bar: the caller has already stored the new value in
// the record, and the filter, points and curve are derived from it here. copyPoints rewrites the
// points of all four bands, not just band n.
void DialogPeq::applyBand(int n, bool copyPoints) {
    peakEq &b = band(n);
    b.setupParam(b.mGain, b.mFreq, b.mQ, static_cast<double>(mSampleRate), b.mType);
    if (copyPoints) setEqParamOfWidgetEq();
    calcEqCurve(&b, n);
    ui->widgetEQ->redrawEqCurve(n);
}

void DialogPeq::freqTextEntered(int n) {
    if (!mPeq) return;
    // Also held to the rate's band-frequency limit, the one the graph keeps
    // its points under: a band at or above half the rate has an unstable
    // filter, which would fill the output with ever louder noise.
    const double hz = std::min(checkRangeEqFreq(peq_readNumber(mBand[n].freq->text())),
                               static_cast<double>(eqGraph_bandFreqLimit(mSampleRate)));
    // The record keeps a typed fraction while the field shows whole hertz: 1000.4 is stored but
    // shown as 1000, and confirming the field again reads 1000.
    band(n).mFreq = hz;
    mBand[n].freq->setText(QString::number(hz, 'f', 0));
    applyBand(n, true);
}

void DialogPeq::gainTextEntered(int n) {
    if (!mPeq) return;
    // A typed 25 becomes 18. In the record the gain keeps its decimals, so 7.26 is stored as such
    // and shown as 7.3.
    const double dB = checkRangeEqGain(peq_readNumber(mBand[n].gain->text()));
    band(n).mGain = dB;
    mBand[n].gain->setText(QString::number(dB, 'f', 1));
    applyBand(n, true);
}

void DialogPeq::qTextEntered(int n) {
    // Ten times the typed Q, truncated, as the Q bar reports it. Held to a
    // range that converts to int before the Q's own clamp.
    const double tenTimes = std::clamp(peq_readNumber(mBand[n].q->text()) * 10.0, -1.0e6, 1.0e6);
    // Typed and dragged values share one path and therefore one resolution: 2.57 becomes 25.7, is
    // truncated to 25 and reaches the range check as 2.5.
    qConfirmed(n, static_cast<int>(std::trunc(tenTimes)));
}

void DialogPeq::qConfirmed(int n, int tenTimesQ) {
    if (!mPeq) return;
    // Dividing by 10.0 rather than 10 keeps the tenth: 25 gives 2.5, not 2.
    const double q = checkRangeEqQ(tenTimesQ / 10.0);
    band(n).mQ = q;
    applyBand(n, true);
    // Field and bar both get the checked value, whichever of them the change came from, so neither
    // keeps showing a Q outside the range.
    mBand[n].q->setValue(q);
    mBand[n].qBar->setQvalue(q);
}

// The opposite direction to applyBand(): here the graph's point is the source and the record
// follows it, so the points are not copied back. Frequency and gain are taken as the graph holds
// them, and Q and type stay as they are in the record.
void DialogPeq::eqParamChangedByGraph(int row) {
    if (!mPeq || row < 0 || row >= kEqGraphBands) return;
    const tEqBandPoint &p = ui->widgetEQ->mBandPoint[row];
    peakEq &b = band(row);
    b.mFreq = p.freq;
    b.mGain = p.gain;
    b.setupParam(p.gain, p.freq, b.mQ, static_cast<double>(mSampleRate), b.mType);
    mBand[row].gain->setText(QString::number(p.gain, 'f', 1));
    mBand[row].freq->setText(QString::number(p.freq, 'f', 0));
    calcEqCurve(&b, row);
    ui->widgetEQ->redrawEqCurve(row);
}

// Type switches. EQ1 stores its new type before setupParam and EQ4 after
// it: setupParam starts the band's switching glide when the type it is
// given differs from the stored one, so an EQ4 type change always glides.
void DialogPeq::selectEQ1Type(int) {
    if (!mPeq) return;
    peakEq &b = band(0);
    b.mType = kEqPeak;
    b.setupParam(b.mGain, b.mFreq, b.mQ, static_cast<double>(mSampleRate), kEqPeak);
    calcEqCurve(&b, 0);
    ui->widgetEQ->redrawEqCurve(0);
    // Comes last because the type pictures are chosen from the stored mType.
    redrawEq1Info();
}

void DialogPeq::selectEQ1Shelving(int) {
    if (!mPeq) return;
    peakEq &b = band(0);
    b.mType = kEqShelf;  // the shelf side stays low
    b.setupParam(b.mGain, b.mFreq, b.mQ, static_cast<double>(mSampleRate), kEqShelf);
    calcEqCurve(&b, 0);
    ui->widgetEQ->redrawEqCurve(0);
    redrawEq1Info();
}

void DialogPeq::selectEQ4TypePeak(int) {
    if (!mPeq) return;
    peakEq &b = band(3);
    b.setupParam(b.mGain, b.mFreq, b.mQ, static_cast<double>(mSampleRate), kEqPeak);
    // Has to be stored before redrawEq4Info(), which lights the picture that belongs to mType.
    b.mType = kEqPeak;
    calcEqCurve(&b, 3);
    ui->widgetEQ->redrawEqCurve(3);
    redrawEq4Info();
}

void DialogPeq::selectEQ4Shelving(int) {
    if (!mPeq) return;
    peakEq &b = band(3);
    // Chosen before setupParam(), so that the shelf is set up on the high side at once.
    b.setShelvLo(false);
    b.setupParam(b.mGain, b.mFreq, b.mQ, static_cast<double>(mSampleRate), kEqShelf);
    b.mType = kEqShelf;
    calcEqCurve(&b, 3);
    ui->widgetEQ->redrawEqCurve(3);
    redrawEq4Info();
}

void DialogPeq::selectEQ4LF(int) {
    if (!mPeq) return;
    peakEq &b = band(3);
    b.setupParam(b.mGain, b.mFreq, b.mQ, static_cast<double>(mSampleRate), kEqLowPass);
    b.mType = kEqLowPass;
    calcEqCurve(&b, 3);
    ui->widgetEQ->redrawEqCurve(3);
    redrawEq4Info();
}

// Toggles the state held in the record. The flip comes first because everything after it reads
// mBandOn: the filter setup, the purity check, the graph's flags and the pictures. Switching off
// the last active band while the main volume is exactly 0.0 dB turns the purity result to true.
void DialogPeq::bandOnOffClicked(int n) {
    if (!mPeq) return;
    peakEq &b = band(n);
    b.mBandOn = !b.mBandOn;
    b.setupParam(b.mGain, b.mFreq, b.mQ, static_cast<double>(mSampleRate), b.mType);
    setDsdPureOrNot(checkDsdPurity());
    checkEqOnOrNot();
    calcEqCurve(&b, n);
    ui->widgetEQ->redrawEqCurve(n);
    redrawBandInfo(n);
}

// Works without a bound record as well, since the window keeps its own copy of the switch. The
// record's switch is not written here; the new state leaves through the signal, which carries the
// track id and is sent after the displays are updated.
void DialogPeq::selAllEqOnOff(int on) {
    mAllEqOn = on != 0;
    checkEqOnOrNot();
    ui->widgetEQ->redrawEqCurve(0);
    redrawEqTotalGainKnob();
    for (int n = 0; n < kEqBands; ++n) redrawBandInfo(n);
    emit selectAllEqOnOff(on, mTrackId);
}

// ---- Total gain ------------------------------------------------------------------

void DialogPeq::storeTotalGain(double dB) {
    if (!mPeq) return;
    // The gain is stored in two forms that must change together: 0 dB goes with a factor of 1.0,
    // +6 dB with about 1.995 and -18 dB with about 0.126.
    mPeq->totalGainDb = dB;
    mPeq->totalGainLin = std::pow(10.0, dB / 20.0);
}

// The knob is the source here, so its value goes to the field and the record but is not set on the
// knob again.
void DialogPeq::eqGainChanged() {
    const double dB = ui->widgetEqTotalGainBase->getValueDB();
    ui->textEditEqGain->setText(QString::number(dB, 'f', 1));
    storeTotalGain(dB);
    eqTotalGainTopRedraw();
}

void DialogPeq::eqGainEditingFinished() {
    // Unreadable text counts as 0 dB, and the field is then rewritten, so it shows the gain really
    // in use.
    const double dB = checkRangeEqGain(peq_readNumber(ui->textEditEqGain->text()));
    ui->textEditEqGain->setText(QString::number(dB, 'f', 1));
    ui->widgetEqTotalGainBase->setKnobValue(dB);
    storeTotalGain(dB);
    eqTotalGainTopRedraw();
}

void DialogPeq::eqTotalGainTopRedraw() {
    // Without a record the pointer stands straight up, at 0 dB.
    const double dB = mPeq ? mPeq->totalGainDb : 0.0;
    ui->label_EqTotalGainTop->move(peq_dialPointerPos(dB));
}

bool DialogPeq::switchOnThroughRecord() const {
    // The record only points to its switch, so both the record and that pointer are checked before
    // it is read. If either is null, the window's own copy decides.
    if (mPeq && mPeq->allOn) return *mPeq->allOn;
    return mAllEqOn;
}

void DialogPeq::redrawEqTotalGainKnob() {
    const bool on = switchOnThroughRecord();
    setPicture(ui->label_EqTotalGainBack,
               kParts + (on ? QStringLiteral("Dial_on.png") : QStringLiteral("Dial_off.png")));
    ui->textEditEqGain->setStyleSheet(peq_areaStyle(on));
}

// ---- Band displays -----------------------------------------------------------------

void DialogPeq::redrawBandInfo(int n) {
    if (!mPeq) return;
    const peakEq &b = band(n);
    // A band looks active only if the whole equalizer and the band itself are on. Fields, Q bar
    // and type pictures all follow this one value; the on/off button gets the two states
    // separately.
    const bool active = mAllEqOn && b.mBandOn;
    const BandControls &c = mBand[n];
    const QString area = peq_areaStyle(active);
    c.freq->setStyleSheet(area);
    c.gain->setStyleSheet(area);
    c.q->setStyleSheet(area);
    setPicture(c.onOff, peq_onOffPicture(mAllEqOn, b.mBandOn));
    c.qBar->mActive = active;
    // mActive is a plain member, so the bar has to be told to repaint.
    c.qBar->update();

    if (n == 0) {
        // EQ1 offers two types, so anything other than a peak lights the shelf picture. EQ4 has
        // three, and a type outside them leaves its pictures unchanged. The middle bands have no
        // type pictures.
        const bool peak = b.mType == kEqPeak;
        setPicture(ui->labelEQ1Type, peq_typePicture("TYPE-Peak", peak, active));
        setPicture(ui->labelEqTypeShelf, peq_typePicture("TYPE-Shelf", !peak, active));
    } else if (n == 3 && b.mType >= kEqPeak && b.mType <= kEqLowPass) {
        setPicture(ui->labelEQ4TypePeak, peq_typePicture("TYPE-Peak", b.mType == kEqPeak, active));
        setPicture(ui->labelEq4TypeShelf, peq_typePicture("TYPE-Shelf", b.mType == kEqShelf, active));
        setPicture(ui->labelEq4TypeLF, peq_typePicture("TYPE-LF", b.mType == kEqLowPass, active));
    }
}

// With the equalizer on, both flags of a band follow its own switch, or are false without a
// record. With it off, the curves are hidden but mPointLit is left alone, so the graph still knows
// which points were lit.
void DialogPeq::updateGraphFlags() {
    widgetEq *graph = ui->widgetEQ;
    for (int n = 0; n < kEqBands; ++n) {
        if (mAllEqOn) {
            const bool on = mPeq && band(n).mBandOn;
            graph->mCurveShown[n] = on;
            graph->mPointLit[n] = on;
        } else {
            graph->mCurveShown[n] = false;  // the points keep their lit flags
        }
    }
    graph->mEqOn = mAllEqOn;
}

void DialogPeq::checkEqOnOrNot() {
    updateGraphFlags();
    // The flags are plain members of the graph, so changing them does not repaint it.
    ui->widgetEQ->update();
}

// ---- Checks ---------------------------------------------------------------------

double DialogPeq::checkRangeEqFreq(double hz) { return std::clamp(hz, kPeqFreqMin, kPeqFreqMax); }

double DialogPeq::checkRangeEqGain(double dB) { return std::clamp(dB, -kPeqGainMax, kPeqGainMax); }

double DialogPeq::checkRangeEqQ(double q) { return std::clamp(q, kPeqQMin, kPeqQMax); }

// An unbound window reports false, just as a missing volume pointer does.
bool DialogPeq::checkDsdPurity() const { return mPeq && peq_dsdPure(*mPeq, mMainVolumeDb); }

// Uses the axis and rate of the latest binding, so the same pixel can give another frequency after
// sendPeqParam().
int DialogPeq::calEqFreqVal(int pos, int width) const {
    return peq_freqAtPosition(pos, width, mLogFreqTop, mLogFreqRatio, mSampleRate);
}

// ---- Slot fan-out -----------------------------------------------------------------

void DialogPeq::redrawEq1Info() { redrawBandInfo(0); }
void DialogPeq::redrawEq2Info() { redrawBandInfo(1); }
void DialogPeq::redrawEq3Info() { redrawBandInfo(2); }
void DialogPeq::redrawEq4Info() { redrawBandInfo(3); }

// The number in a slot's name is one above the window band it passes on. band() then mirrors that
// index: eq1 passes 0 and changes record band 3, while eq4 passes 3 and changes record band 0.
void DialogPeq::eq1freqTextEntered() { freqTextEntered(0); }
void DialogPeq::eq2freqTextEntered() { freqTextEntered(1); }
void DialogPeq::eq3freqTextEntered() { freqTextEntered(2); }
void DialogPeq::eq4freqTextEntered() { freqTextEntered(3); }
void DialogPeq::eq1GainTextEntered() { gainTextEntered(0); }
void DialogPeq::eq2GainTextEntered() { gainTextEntered(1); }
void DialogPeq::eq3GainTextEntered() { gainTextEntered(2); }
void DialogPeq::eq4GainTextEntered() { gainTextEntered(3); }
void DialogPeq::eq1QTextEntered() { qTextEntered(0); }
void DialogPeq::eq2QTextEntered() { qTextEntered(1); }
void DialogPeq::eq3QTextEntered() { qTextEntered(2); }
void DialogPeq::eq4QTextEntered() { qTextEntered(3); }
void DialogPeq::eq1QConfirmed(int v) { qConfirmed(0, v); }
void DialogPeq::eq2QConfirmed(int v) { qConfirmed(1, v); }
void DialogPeq::eq3QConfirmed(int v) { qConfirmed(2, v); }
void DialogPeq::eq4QConfirmed(int v) { qConfirmed(3, v); }

// Leaving a field applies it like the Return key.
void DialogPeq::eq1FreqEditingFinished() { mBand[0].freq->valueConfirmed(); }
void DialogPeq::eq1GainEditingFinished() { mBand[0].gain->valueConfirmed(); }
void DialogPeq::eq1QeditingFinished() { mBand[0].q->valueConfirmed(); }
void DialogPeq::eq2FreqEditingFinished() { mBand[1].freq->valueConfirmed(); }
void DialogPeq::eq2GainEditingFinished() { mBand[1].gain->valueConfirmed(); }
void DialogPeq::eq2QeditingFinished() { mBand[1].q->valueConfirmed(); }
void DialogPeq::eq3FreqEditingFinished() { mBand[2].freq->valueConfirmed(); }
void DialogPeq::eq3GainEditingFinished() { mBand[2].gain->valueConfirmed(); }
void DialogPeq::eq3QeditingFinished() { mBand[2].q->valueConfirmed(); }
void DialogPeq::eq4FreqEditingFinished() { mBand[3].freq->valueConfirmed(); }
void DialogPeq::eq4GainEditingFinished() { mBand[3].gain->valueConfirmed(); }
void DialogPeq::eq4QeditingFinished() { mBand[3].q->valueConfirmed(); }

// The argument of the click is dropped, because the new state is the opposite of the one in the
// record.
void DialogPeq::Eq1OnOff_clicked(int) { bandOnOffClicked(0); }
void DialogPeq::Eq2OnOff_clicked(int) { bandOnOffClicked(1); }
void DialogPeq::Eq3OnOff_clicked(int) { bandOnOffClicked(2); }
void DialogPeq::Eq4OnOff_clicked(int) { bandOnOffClicked(3); }
