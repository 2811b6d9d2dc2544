/*
 * Carries values between the reverb form's controls and plain parameter records. Slider and field
 * slots refresh a label and then emit reverbParamChanged, whose receiver is expected to call
 * getPanelParam. In the other direction, setRefParams pushes tables into the labels and sliders,
 * and a slider that moves runs the same slots. The room view feeds depth and distance back through
 * reverbParamChangeEvent, and a timer drives its animation between Start and Stop. Labels double
 * as storage for the early-reflection rows, so they must be written before any report goes out.
 */
#include "mixer/reverbpanel.h"

#include <QDir>
#include <QFileDialog>
#include <QTimer>
#include <cmath>
#include <limits>

#include "mixer/widgetreverb.h"
#include "ui_reverbpanel.h"

namespace {

// Serves both as the timer's interval and as the time step handed to calcPropagation, so changing
// it alters the smoothness of the animation while both stay in agreement.
enum : int { kAnimationMs = 100 };

// The room: full view height 120 m, full width 80 m.
constexpr float kViewLongM = 120.0f;
constexpr float kViewWideM = 80.0f;

// A wrapper is needed because QFileDialog::getOpenFileName takes further defaulted parameters, so
// its own address does not fit tOpenFileNameFunc.
QString openFileNameByDialog(QWidget *parent, const QString &caption, const QString &dir, const QString &filter) {
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

// A table value truncated to a slider position; values beyond int (and NaN)
// would be undefined to convert, and no slider reaches them anyway.
int truncToInt(float v) {
    // The negated comparison also catches NaN, which fails every ordering test; v != v then
    // separates it and gives 0.
    if (!(v > -2147483648.0f)) return v != v ? 0 : std::numeric_limits<int>::min();
    // The bound is 2^31 because a float cannot hold 2147483647 exactly; 2^31 itself is already one
    // too large for int.
    if (v >= 2147483648.0f) return std::numeric_limits<int>::max();
    // The fraction is dropped towards zero: 3.9 gives 3 and -3.9 gives -3.
    return static_cast<int>(v);
}

}  // namespace

// Multiplies before dividing, since sliderValue / 100 in integers would be 0 below 100. A view of
// 333 px at 33 gives 10989 / 100 = 109 px.
int reverbPanel_roomPx(int viewPx, int sliderValue) { return viewPx * sliderValue / 100; }

// The division by 100.0 keeps the fraction: slider 33 gives 2640 / 100.0 = 26.4 m.
float reverbPanel_roomWideM(int sliderValue) { return static_cast<float>((sliderValue * 80) / 100.0); }

// Slider 50 gives 6000 / 100.0 = 60 m, which is also the starting value of mRoomLongM.
float reverbPanel_roomLongM(int sliderValue) { return static_cast<float>((sliderValue * 120) / 100.0); }

// 26.4 m is shown as "26m", while the member behind the label keeps the fraction for
// getPanelParam.
QString reverbPanel_metreText(float metres) { return QString::number(truncToInt(metres)) + QStringLiteral("m"); }

// The product is formed in single precision and only then widened; a ratio of 0.25 gives 30 m.
double reverbPanel_ratioToM(float ratio) { return static_cast<double>(ratio * kViewLongM); }

// Text such as "12.5", an empty field or a number beyond 32 bits all give 0, so a caller cannot
// tell a bad entry from a typed zero.
int reverbPanel_readInt(const QString &text) {
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    return ok ? v : 0;
}

// The finite test is needed besides ok because toFloat accepts words such as "inf" and "nan".
// QString converts in the C locale, so the decimal sign is a point and "1,5" gives 0.
float reverbPanel_readFloat(const QString &text) {
    bool ok = false;
    const float v = text.toFloat(&ok);
    return ok && std::isfinite(v) ? v : 0.0f;
}

// Slider 5 becomes "0.05". The text must stay readable by reverbPanel_readFloat, because
// getPanelParam takes the level back from the label.
QString reverbPanel_levelText(int sliderValue) {
    return QString::number(static_cast<double>(static_cast<float>(sliderValue) / 100.0f), 'f', 2);
}

// Six digits hide the noise of widening: 0.24f is about 0.2399999946 as a double but still prints
// as "0.24", and 10500 prints as "10500".
QString reverbPanel_tableText(float value) { return QString::number(static_cast<double>(value), 'g', 6); }

int reverbPanel_levelSlider(float level) {
    // In single precision: 0.24f × 100 rounds to 24 here but is 23.99999... in double.
    const float scaled = level * 100.0f;
    // The conversion itself only guards the int range; the slider applies its own limits when the
    // value is set.
    return truncToInt(scaled);
}

// One pointer shared by all panels. The load slot calls it unchecked, so a replacement must not be
// null.
reverbPanel::tOpenFileNameFunc reverbPanel::sGetOpenFileName = openFileNameByDialog;

// setupUi has to come first, because the row arrays below copy widget pointers out of ui. The
// slots index those arrays, so no slider may be moved before they are filled.
reverbPanel::reverbPanel(QWidget *parent) : QDialog(parent), ui(new Ui::reverbPanel) {
    // The form sets its values before it connects the slots by name, so
    // building it reports nothing.
    ui->setupUi(this);

    // The order follows ErRow: three sliders, then their three labels. Row 0 uses the names
    // without a suffix and row k the suffix k + 1, which is the pairing the numbered slots below
    // rely on.
    mEr[0] = {ui->slideLvER, ui->slideCutOffER, ui->slideOrderER, ui->labelLVER, ui->labelCutOffER, ui->labelOrderER};
    mEr[1] = {ui->slideLvER_2, ui->slideCutOffER_2, ui->slideOrderER_2,
              ui->labelLVER_2, ui->labelCutOffER_2, ui->labelOrderER_2};
    mEr[2] = {ui->slideLvER_3, ui->slideCutOffER_3, ui->slideOrderER_3,
              ui->labelLVER_3, ui->labelCutOffER_3, ui->labelOrderER_3};
    mEr[3] = {ui->slideLvER_4, ui->slideCutOffER_4, ui->slideOrderER_4,
              ui->labelLVER_4, ui->labelCutOffER_4, ui->labelOrderER_4};
    mEr[4] = {ui->slideLvER_5, ui->slideCutOffER_5, ui->slideOrderER_5,
              ui->labelLVER_5, ui->labelCutOffER_5, ui->labelOrderER_5};
    mEr[5] = {ui->slideLvER_6, ui->slideCutOffER_6, ui->slideOrderER_6,
              ui->labelLVER_6, ui->labelCutOffER_6, ui->labelOrderER_6};
    mEr[6] = {ui->slideLvER_7, ui->slideCutOffER_7, ui->slideOrderER_7,
              ui->labelLVER_7, ui->labelCutOffER_7, ui->labelOrderER_7};
    mEr[7] = {ui->slideLvER_8, ui->slideCutOffER_8, ui->slideOrderER_8,
              ui->labelLVER_8, ui->labelCutOffER_8, ui->labelOrderER_8};
    mEr[8] = {ui->slideLvER_9, ui->slideCutOffER_9, ui->slideOrderER_9,
              ui->labelLVER_9, ui->labelCutOffER_9, ui->labelOrderER_9};
    mEr[9] = {ui->slideLvER_10, ui->slideCutOffER_10, ui->slideOrderER_10,
              ui->labelLVER_10, ui->labelCutOffER_10, ui->labelOrderER_10};
    // Comb names are numbered from _1, so index k holds the widgets with suffix k + 1.
    mComb[0] = {ui->CombDelay_1, ui->CombPickup_1, ui->labelCombDelayValue_1, ui->labelCombPickupValue_1};
    mComb[1] = {ui->CombDelay_2, ui->CombPickup_2, ui->labelCombDelayValue_2, ui->labelCombPickupValue_2};
    mComb[2] = {ui->CombDelay_3, ui->CombPickup_3, ui->labelCombDelayValue_3, ui->labelCombPickupValue_3};
    mComb[3] = {ui->CombDelay_4, ui->CombPickup_4, ui->labelCombDelayValue_4, ui->labelCombPickupValue_4};
    mComb[4] = {ui->CombDelay_5, ui->CombPickup_5, ui->labelCombDelayValue_5, ui->labelCombPickupValue_5};
    mComb[5] = {ui->CombDelay_6, ui->CombPickup_6, ui->labelCombDelayValue_6, ui->labelCombPickupValue_6};
    mApf[0] = ui->slideAPF;
    mApf[1] = ui->slideAPF_2;
    mApfLabel[0] = ui->labelAPFDelay;
    mApfLabel[1] = ui->labelAPFDelay_2;

    // The plan starts at the sliders' sizes; the metres keep their own
    // starting values until a slider moves.
    widgetReverb *view = ui->reverbFig;
    // The view's signal is connected only at the end of the constructor, so nothing it might emit
    // while being sized here reaches the panel.
    view->setRoomWide(reverbPanel_roomPx(view->width(), ui->horizontalSliderWide->value()));
    view->setRoomLong(reverbPanel_roomPx(view->height(), ui->verticalSliderLong->value()));

    // Parented to the dialog, which deletes it; the destructor needs no code for it.
    mTimer = new QTimer(this);
    connect(mTimer, &QTimer::timeout, this, &reverbPanel::cycleHandler);
    // The animation moves only while it runs (Start to Stop), so its timer
    // runs only then.
    mTimer->setInterval(kAnimationMs);

    connect(view, &widgetReverb::reverbParamChanged, this, &reverbPanel::reverbParamChangeEvent);
}

// Frees only the structure of pointers. The widgets are children of the dialog and are deleted by
// the QWidget base afterwards.
reverbPanel::~reverbPanel() { delete ui; }

widgetReverb *reverbPanel::roomView() const { return ui->reverbFig; }

// Takes each value from where it is kept: text fields, members, the room view, sliders or labels.
// A null record is ignored, and text that cannot be parsed enters the record as 0.
void reverbPanel::getPanelParam(tReverbPanelParam *r) {
    if (r == nullptr) return;
    r->density = reverbPanel_readInt(ui->lineEdit_Density->text());
    r->erTime = reverbPanel_readInt(ui->lineEdit_ER->text());
    r->highDamp = reverbPanel_readInt(ui->lineEdit_HDump->text());
    // Taken from the field as it stands, so a value typed by the user wins until the room view
    // reports its next change.
    r->preDelay = reverbPanel_readFloat(ui->lineEditPreDelay->text());
    r->reverbTime = reverbPanel_readInt(ui->lineEdit_RevTime->text());
    // The metres come from the members, not the sliders: until a slider moves they are the
    // starting 60 and 30, whatever position the form gave the sliders.
    r->roomLong = mRoomLongM;
    r->roomWide = mRoomWideM;
    r->fixedValue = mFixedValue;
    // Read afresh from the view, so the record is right even if reverbParamChangeEvent has not run
    // yet.
    mDepthM = reverbPanel_ratioToM(ui->reverbFig->depthRatio());
    mBehindM = reverbPanel_ratioToM(ui->reverbFig->behindRatio());
    r->sourceDepth = mDepthM;
    r->listenerBehind = mBehindM;
    // Slider percentages become fractions, 75 giving 0.75, while the labels beside them show the
    // plain 75.
    r->erLevel = static_cast<float>(ui->ERLevel->value()) / 100.0f;
    r->combLevel = static_cast<float>(ui->CombLevel->value()) / 100.0f;
    r->apfLevel = static_cast<float>(ui->APFLevel->value()) / 100.0f;
    // From the labels, so the record holds exactly what the user sees.
    for (int k = 0; k < kReverbEarlyReflections; ++k) {
        tEarlyReflectionRow &row = r->erRows[k];
        // Label and slider can differ: if the slider already stood at 24 when a table level of
        // 0.245 was loaded, the label still says "0.245" and that is what the record gets.
        row.level = reverbPanel_readFloat(mEr[k].levelLabel->text());
        erRow_cutOff(row) = static_cast<float>(reverbPanel_readInt(mEr[k].cutOffLabel->text()));
        erRow_order(row) = static_cast<float>(reverbPanel_readInt(mEr[k].orderLabel->text()));
    }
    // Unlike the rows above, the comb and all-pass values come from the sliders themselves.
    for (int k = 0; k < kReverbCombFilters; ++k) r->combDelay[k] = mComb[k].delay->value();
    for (int k = 0; k < kReverbCombFilters; ++k) r->combPickup[k] = mComb[k].pickup->value();
    for (int k = 0; k < kReverbAllPassFilters; ++k) r->apfDelay[k] = mApf[k]->value();
    r->highDampInt = reverbPanel_readInt(ui->lineEdit_HDump->text());
    r->apfHighDamp = reverbPanel_readInt(ui->lineEdit_HDump_APF->text());
    r->useIr = ui->checkBoxUseIR->isChecked();
    // Only the pointer is handed over. The buffer comes from mResponse, so the receiver must not
    // delete it.
    r->irBuffer = mIrBuffer;
}

// Each of the three tables is optional, and a null one leaves its controls alone. A table that is
// given must hold at least as many rows as the matching constant. One call can emit
// reverbParamChanged many times, and a directly connected receiver that reads the panel meanwhile
// sees new and old values mixed.
void reverbPanel::setRefParams(const tReverbFilterParams *t) {
    if (t == nullptr) return;
    // Labels first: a slider that keeps its value keeps this label, one that
    // moves rewrites it in its own wording and reports.
    if (const tEarlyReflectionRow *er = t->earlyReflections) {
        for (int k = 0; k < kReverbEarlyReflections; ++k) {
            mEr[k].levelLabel->setText(reverbPanel_tableText(er[k].level));
            // QSlider emits valueChanged only on a real change. A level of 0.24 maps to position
            // 24; if the slider was elsewhere, its slot rewrites the label through
            // reverbPanel_levelText.
            mEr[k].level->setValue(reverbPanel_levelSlider(er[k].level));
        }
        for (int k = 0; k < kReverbEarlyReflections; ++k) {
            mEr[k].cutOffLabel->setText(reverbPanel_tableText(erRow_cutOff(er[k])));
            // Qt limits the value to the slider's range. If the slider moves, the label then shows
            // the limited value instead of the table's.
            mEr[k].cutOff->setValue(truncToInt(erRow_cutOff(er[k])));
        }
        for (int k = 0; k < kReverbEarlyReflections; ++k) {
            mEr[k].orderLabel->setText(reverbPanel_tableText(erRow_order(er[k])));
            mEr[k].order->setValue(truncToInt(erRow_order(er[k])));
        }
    }
    if (const tCombFilterRow *comb = t->combFilters) {
        for (int k = 0; k < kReverbCombFilters; ++k) {
            mComb[k].delayLabel->setText(QString::number(comb[k].delay));
            mComb[k].delay->setValue(comb[k].delay);
            mComb[k].pickupLabel->setText(QString::number(comb[k].pickUp));
            mComb[k].pickup->setValue(comb[k].pickUp);
        }
    }
    if (const tAllPassRow *apf = t->allPassFilters) {
        for (int k = 0; k < kReverbAllPassFilters; ++k) {
            mApfLabel[k]->setText(QString::number(apf[k].delay));
            mApf[k]->setValue(apf[k].delay);
        }
    }
}

// The label must be set before the signal, because a receiver calling getPanelParam from its slot
// reads the early-reflection values back from the labels.
void reverbPanel::showValue(QLabel *label, const QString &text) {
    label->setText(text);
    emit reverbParamChanged();
}

// The row counts from 0 and is not checked, so callers must keep it below kReverbEarlyReflections.
void reverbPanel::setLevelLabel(int row, int value) { showValue(mEr[row].levelLabel, reverbPanel_levelText(value)); }

// The view's width is read at each move, so the plan follows its current size. Slider 50 on a 400
// px view gives 200 px, 40 m and "40m"; the member is stored before the report so that
// getPanelParam sees it.
void reverbPanel::on_horizontalSliderWide_valueChanged(int value) {
    widgetReverb *view = ui->reverbFig;
    view->setRoomWide(reverbPanel_roomPx(view->width(), value));
    mRoomWideM = reverbPanel_roomWideM(value);
    ui->labelWideMeter->setText(reverbPanel_metreText(mRoomWideM));
    emit reverbParamChanged();
}

// The same steps along the other axis. The new mRoomLongM is also what reverbParamChangeEvent
// subtracts from when it works out the pre-delay.
void reverbPanel::on_verticalSliderLong_valueChanged(int value) {
    widgetReverb *view = ui->reverbFig;
    view->setRoomLong(reverbPanel_roomPx(view->height(), value));
    mRoomLongM = reverbPanel_roomLongM(value);
    ui->labelLongMeter->setText(reverbPanel_metreText(mRoomLongM));
    emit reverbParamChanged();
}

// Each tick advances by the nominal interval rather than by measured time, so delayed ticks slow
// the animation down instead of making it jump.
void reverbPanel::cycleHandler() {
    if (mRunning) ui->reverbFig->calcPropagation(kAnimationMs);
}

// Leaves mRunning and the timer as they are, so a running animation goes on after the reset.
void reverbPanel::on_pushButtonPropReset_clicked() { ui->reverbFig->resetPropPoint(); }

void reverbPanel::on_pushButtonStart_clicked() {
    mRunning = true;
    // Starting an active QTimer would restart its interval, so without the test repeated clicks
    // would keep putting off the next tick.
    if (!mTimer->isActive()) mTimer->start();
}

// Stops the ticks without resetting the view, so Start can go on from there.
void reverbPanel::on_pushButtonStop_clicked() {
    mRunning = false;
    mTimer->stop();
}

// Qt emits editingFinished on Return and on loss of focus, but not for setText, so the panel's own
// writes to this field do not come back through here.
void reverbPanel::on_lineEditPreDelay_editingFinished() { emit reverbParamChanged(); }

// The clicked signal follows user clicks, not setChecked. The parameter record has no entry for
// the three stage switches, so the owner learns their state only from these signals.
void reverbPanel::on_checkBoxER_clicked(bool checked) { emit ERClicked(checked); }

void reverbPanel::on_checkBoxCombFilter_clicked(bool checked) { emit CombFilterClicked(checked); }

void reverbPanel::on_checkBoxAPF_clicked(bool checked) { emit APFClicked(checked); }

// Runs when the room view reports a change, and overwrites whatever pre-delay was typed. With a 60
// m room and ratios 0.125 and 0.25, depth is 15 m and behind is 30 m, leaving "15.0" in the field.
// The difference is not limited and turns negative when the two exceed the room length.
void reverbPanel::reverbParamChangeEvent() {
    widgetReverb *view = ui->reverbFig;
    mDepthM = reverbPanel_ratioToM(view->depthRatio());
    mBehindM = reverbPanel_ratioToM(view->behindRatio());
    // The distance between source and listening point along the room.
    const double preDelay = static_cast<double>(mRoomLongM) - mDepthM - mBehindM;
    // Written before the report, since getPanelParam parses this text; the record therefore
    // carries the value rounded to one decimal.
    ui->lineEditPreDelay->setText(QString::number(preDelay, 'f', 1));
    ui->labelBehind->setText(QString::number(mBehindM, 'f', 1) + QStringLiteral("m"));
    ui->labelDepth->setText(QString::number(mDepthM, 'f', 1) + QStringLiteral("m"));
    emit reverbParamChanged();
}

// The label shows the slider position as it is; the division by 100 happens only in getPanelParam.
void reverbPanel::on_ERLevel_valueChanged(int value) { showValue(ui->labelERLevel, QString::number(value)); }

void reverbPanel::on_CombLevel_valueChanged(int value) { showValue(ui->labelCombLevel, QString::number(value)); }

// Qt finds these slots by widget name and signal, so renaming a widget or a slot breaks the link
// without a compile error. Suffix n serves row n - 1.
void reverbPanel::on_CombDelay_1_valueChanged(int value) { showValue(mComb[0].delayLabel, QString::number(value)); }
void reverbPanel::on_CombDelay_2_valueChanged(int value) { showValue(mComb[1].delayLabel, QString::number(value)); }
void reverbPanel::on_CombDelay_3_valueChanged(int value) { showValue(mComb[2].delayLabel, QString::number(value)); }
void reverbPanel::on_CombDelay_4_valueChanged(int value) { showValue(mComb[3].delayLabel, QString::number(value)); }
void reverbPanel::on_CombDelay_5_valueChanged(int value) { showValue(mComb[4].delayLabel, QString::number(value)); }
void reverbPanel::on_CombDelay_6_valueChanged(int value) { showValue(mComb[5].delayLabel, QString::number(value)); }

// The first slider has no suffix and serves row 0; suffix n serves row n - 1. These go through
// setLevelLabel because the level label shows hundredths, 24 as "0.24".
void reverbPanel::on_slideLvER_valueChanged(int value) { setLevelLabel(0, value); }
void reverbPanel::on_slideLvER_2_valueChanged(int value) { setLevelLabel(1, value); }
void reverbPanel::on_slideLvER_3_valueChanged(int value) { setLevelLabel(2, value); }
void reverbPanel::on_slideLvER_4_valueChanged(int value) { setLevelLabel(3, value); }
void reverbPanel::on_slideLvER_5_valueChanged(int value) { setLevelLabel(4, value); }
void reverbPanel::on_slideLvER_6_valueChanged(int value) { setLevelLabel(5, value); }
void reverbPanel::on_slideLvER_7_valueChanged(int value) { setLevelLabel(6, value); }
void reverbPanel::on_slideLvER_8_valueChanged(int value) { setLevelLabel(7, value); }
void reverbPanel::on_slideLvER_9_valueChanged(int value) { setLevelLabel(8, value); }
void reverbPanel::on_slideLvER_10_valueChanged(int value) { setLevelLabel(9, value); }

// The plain integer text matters here: getPanelParam reads the cut-off back with
// reverbPanel_readInt, which turns anything but a whole number into 0.
void reverbPanel::on_slideCutOffER_valueChanged(int value) { showValue(mEr[0].cutOffLabel, QString::number(value)); }
void reverbPanel::on_slideCutOffER_2_valueChanged(int value) { showValue(mEr[1].cutOffLabel, QString::number(value)); }
void reverbPanel::on_slideCutOffER_3_valueChanged(int value) { showValue(mEr[2].cutOffLabel, QString::number(value)); }
void reverbPanel::on_slideCutOffER_4_valueChanged(int value) { showValue(mEr[3].cutOffLabel, QString::number(value)); }
void reverbPanel::on_slideCutOffER_5_valueChanged(int value) { showValue(mEr[4].cutOffLabel, QString::number(value)); }
void reverbPanel::on_slideCutOffER_6_valueChanged(int value) { showValue(mEr[5].cutOffLabel, QString::number(value)); }
void reverbPanel::on_slideCutOffER_7_valueChanged(int value) { showValue(mEr[6].cutOffLabel, QString::number(value)); }
void reverbPanel::on_slideCutOffER_8_valueChanged(int value) { showValue(mEr[7].cutOffLabel, QString::number(value)); }
void reverbPanel::on_slideCutOffER_9_valueChanged(int value) { showValue(mEr[8].cutOffLabel, QString::number(value)); }
void reverbPanel::on_slideCutOffER_10_valueChanged(int value) { showValue(mEr[9].cutOffLabel, QString::number(value)); }

// Same row numbering and same integer text as the cut-offs, read back from the labels in the same
// way.
void reverbPanel::on_slideOrderER_valueChanged(int value) { showValue(mEr[0].orderLabel, QString::number(value)); }
void reverbPanel::on_slideOrderER_2_valueChanged(int value) { showValue(mEr[1].orderLabel, QString::number(value)); }
void reverbPanel::on_slideOrderER_3_valueChanged(int value) { showValue(mEr[2].orderLabel, QString::number(value)); }
void reverbPanel::on_slideOrderER_4_valueChanged(int value) { showValue(mEr[3].orderLabel, QString::number(value)); }
void reverbPanel::on_slideOrderER_5_valueChanged(int value) { showValue(mEr[4].orderLabel, QString::number(value)); }
void reverbPanel::on_slideOrderER_6_valueChanged(int value) { showValue(mEr[5].orderLabel, QString::number(value)); }
void reverbPanel::on_slideOrderER_7_valueChanged(int value) { showValue(mEr[6].orderLabel, QString::number(value)); }
void reverbPanel::on_slideOrderER_8_valueChanged(int value) { showValue(mEr[7].orderLabel, QString::number(value)); }
void reverbPanel::on_slideOrderER_9_valueChanged(int value) { showValue(mEr[8].orderLabel, QString::number(value)); }
void reverbPanel::on_slideOrderER_10_valueChanged(int value) { showValue(mEr[9].orderLabel, QString::number(value)); }

// Reports on Return only. Text left in the field without Return is not announced, but the next
// getPanelParam call picks it up, whatever caused it.
void reverbPanel::on_lineEdit_RevTime_returnPressed() { emit reverbParamChanged(); }

void reverbPanel::on_lineEdit_HDump_returnPressed() { emit reverbParamChanged(); }

void reverbPanel::on_APFLevel_valueChanged(int value) { showValue(ui->labelARLevel, QString::number(value)); }

void reverbPanel::on_slideAPF_valueChanged(int value) { showValue(mApfLabel[0], QString::number(value)); }
void reverbPanel::on_slideAPF_2_valueChanged(int value) { showValue(mApfLabel[1], QString::number(value)); }

void reverbPanel::on_lineEdit_HDump_APF_returnPressed() { emit reverbParamChanged(); }

void reverbPanel::on_pushButtonLoadIR_clicked() {
    // The path is kept in a local because utf16() points into the string, which must outlive the
    // loader's use of it. The dialog starts in the process's current folder.
    const QString path = sGetOpenFileName(this, tr("Open IR-Audio File"), QDir::currentPath(),
                                          tr("Supported files (*.wav);;All files (*.*)"));
    // A cancelled dialog keeps the earlier buffer; the report from the other overload still
    // follows.
    if (path.isEmpty()) return;
    // The panel shows no loading errors: an unreadable file leaves the
    // buffer as it was, and the buffer is handed on either way.
    (void)mResponse.loadIRfile(reinterpret_cast<const wchar16 *>(path.utf16()), 24000);
    // Fetched again after every load, so the panel does not hold on to a pointer obtained for an
    // earlier file.
    mIrBuffer = mResponse.getIrBuf();
}

// Qt connects slots by name in declaration order and calls them in connection order. Swapping the
// two declarations in the header would send the report before the new buffer is in place.
void reverbPanel::on_pushButtonLoadIR_clicked(bool) { emit reverbParamChanged(); }
