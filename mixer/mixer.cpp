/*
 * Connects the strip widgets to one shared mix record. A strip's signal reaches a slot here with
 * its track number; the slot takes the value from the strip or the argument, writes it to the
 * record and recomputes the gains derived from it through the mixLaw functions. Mute and solo run
 * in stages: flag, resolveSoloMuted, calcMuteSoloVolume, then the lamps. Placement is separate:
 * mixer_layout computes all positions afresh whenever a bar moves, the window is resized or a
 * strip comes or goes. Peaks from another thread wait in atomics until a queued call shows them.
 */
#include "mixer/mixer.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <limits>

#include "engine/engine.h"
#include "mixer/chstrip.h"
#include "mixer/fxstrip.h"
#include "mixer/masterstrip.h"
#include "mixer/mixlaw.h"
#include "ui_mixer.h"

namespace {

constexpr int kScrollBarThickness = 16;
constexpr int kScrollSteps = 99;  // the bars keep their default range 0..99
constexpr int kStripsPerScrollRow = 16;
constexpr int kSideStripTop = 16;  // the effect and master strips do not scroll vertically
constexpr int kApfPartnerOffset[kReverbAllPassFilters] = {18, 14};

}  // namespace

tMixerLayout mixer_layout(int strips, int winW, int winH, int stripW, int stripH, int hScroll, int vScroll) {
    tMixerLayout l{};
    const int n = std::clamp(strips, 0, static_cast<int>(kMaxTracks));
    const int barX = winW - kScrollBarThickness;
    const int barY = winH - kScrollBarThickness;
    // The content is the n channel strips plus two side strips, and full scroll brings its right
    // edge to the vertical bar. With 8 strips of width 100 in a window 616 wide, scroll 99 gives x
    // = -(400 * 99) / 99 = -400; the master then spans 500 to 600, and the bar starts at 600.
    int x = -(((n + 2) * stripW - winW + kScrollBarThickness) * hScroll) / kScrollSteps;
    // Full travel is one strip height per started group of 16: at scroll 99, 16 strips move up by
    // stripH and 17 strips by 2 * stripH.
    int y = -((((n - 1) / kStripsPerScrollRow) + 1) * vScroll * stripH) / kScrollSteps;
    for (int i = 0; i < n; ++i) {
        // Touching the bar's edge already counts as crossing. In a window 616 wide with strips of
        // 100 and no scroll, strip 5 at x 500 would end at 600, so it jumps to 616 and strip 6
        // follows at 716.
        if (x < barX && x + stripW >= barX) x = winW;
        // Once below the window, y stays there for every later strip.
        if (y < barY && y + stripH >= barY) y = winH;
        l.strip[i] = QPoint(x, y);
        x += stripW;
    }
    // The side strips continue from wherever x ended, so a jump made in the loop pushes them out
    // of view as well. They are not tested against the bars themselves.
    l.fx = QPoint(x, kSideStripTop);
    l.master = QPoint(x + stripW, kSideStripTop);
    return l;
}

void mixer_reverbParam(const tReverbPanelParam &panel, tReverbParam *out) {
    out->preDelay = static_cast<float>(panel.preDelay);
    out->erTime = static_cast<float>(panel.erTime);
    out->density = static_cast<float>(panel.density);
    out->highDamp = static_cast<float>(panel.highDamp);
    out->reverbTime = static_cast<float>(panel.reverbTime);
    out->roomLong = static_cast<float>(panel.roomLong);
    out->roomWide = static_cast<float>(panel.roomWide);
    out->fixedValue = static_cast<float>(panel.fixedValue);
    out->sourceDepth = static_cast<float>(panel.sourceDepth);
    out->listenerBehind = static_cast<float>(panel.listenerBehind);
    out->erLevel = panel.erLevel;
    out->combLevel = panel.combLevel;
    out->apfLevel = panel.apfLevel;
    out->apfHighDamp = static_cast<float>(panel.apfHighDamp);
    // The copy runs to the end of the panel's array, so the reverb's record needs room for at
    // least as many rows.
    std::copy(std::begin(panel.erRows), std::end(panel.erRows), std::begin(out->erRows));
    for (int i = 0; i < kReverbCombFilters; ++i) {
        out->comb[i].delay = panel.combDelay[i];
        out->comb[i].pickUp = panel.combPickup[i];
    }
    for (int i = 0; i < kReverbAllPassFilters; ++i) {
        out->allPass[i].delay = panel.apfDelay[i];
        // The partner is derived here rather than taken from the panel, so it follows every change
        // of the delay: a delay of 100 gives 118 in stage 0 and 114 in stage 1.
        out->allPass[i].partner = panel.apfDelay[i] + kApfPartnerOffset[i];
    }
    out->irBuffer = panel.irBuffer;
    out->useIr = panel.useIr;
}

// ---- Construction -----------------------------------------------------

mixer::mixer(QWidget *parent, reverb *fx) : QDialog(parent), ui(new Ui::mixer) {
    ui->setupUi(this);
    // A reverb passed in is merely pointed to and stays with its owner; the fallback belongs to
    // mOwnReverb and goes with the window. Later code uses mReverb in both cases.
    if (!fx) {
        mOwnReverb = std::make_unique<reverb>();
        fx = mOwnReverb.get();
    }
    mReverb = fx;
    mReverbTables = mReverb->getReflectionParams();

    // The sent values start at 0, so without this a first peak of exactly 0 Hz would count as
    // already shown and be dropped.
    forgetShownPeaks();
    mChStrip[0] = new chstrip(this);
    mMasterStrip = new masterstrip(this);
    mFxStrip = new fxstrip(this);
    mChStrip[0]->setTrackNumber(0);
    mStripCount = 1;
    mVScroll = 0;
    mHScroll = 0;
    mInputChannels = 0;
    const int w = mChStrip[0]->width();
    // This row is provisional. The first resizeEvent runs rebuildMixerWindow, which puts the side
    // strips at their own top offset.
    mChStrip[0]->move(0, 0);
    mFxStrip->move(w, 0);
    mMasterStrip->move(2 * w, 0);

    connectChStripSignalSlot(0);
    connect(mMasterStrip, &masterstrip::reportVolumeChanged, this, &mixer::masterVolumeChanged);
    connect(mMasterStrip, &masterstrip::muteButtonClicked, this, &mixer::masterMuteButtonClickEvent);
    connect(mMasterStrip, &masterstrip::eqButtonClicked, this, &mixer::masterEQClickedEvent);
    connect(this, &mixer::updateMasterMeter, mMasterStrip, &masterstrip::updateMeter);
    connect(mFxStrip, &fxstrip::reportVolumeChanged, this, &mixer::fxVolumeChangeEvent);
    connect(mFxStrip, &fxstrip::fxSetToOnOff, this, &mixer::setFxOnOffEvent);
    connect(mFxStrip, &fxstrip::reverbParamChanged, this, &mixer::reverbParamChangeEvent);
    connect(mFxStrip, &fxstrip::ERclicked, this, &mixer::reverbERClickEvent);
    connect(mFxStrip, &fxstrip::CombFilterClicked, this, &mixer::reverbCombFilterClickEvent);
    connect(mFxStrip, &fxstrip::APFclicked, this, &mixer::reverbAPFClickEvent);

    setOutputPatch(0, kOutputPatchMaster);
    // Every column but the first is set to -1 explicitly. A later setOutputChannels informs the
    // strips but leaves this patch alone.
    for (int column = 1; column < kOutputPatchSize; ++column) setOutputPatch(column, -1);
    std::fill(std::begin(mMute), std::end(mMute), 0);
    std::fill(std::begin(mSolo), std::end(mSolo), 0);
    std::fill(std::begin(mSoloMuted), std::end(mSoloMuted), 0);

    mMasterStrip->setOutputChannels(2);
    mMasterStrip->setCurrentOutputBus(0);
    mFxStrip->setOutputChannels(2);
    mFxStrip->setCurrentOutputBus(0);
    mFxStrip->setInitRefParams(mReverbTables);
}

mixer::~mixer() {
    // The strips go while this object is still a complete mixer, before the base class deletes its
    // remaining children. Qt takes a deleted child off its parent's list, so a strip removed here
    // is not deleted twice.
    for (int i = mStripCount - 1; i >= 0; --i) {
        delete mChStrip[i];
        mChStrip[i] = nullptr;
    }
    delete mMasterStrip;
    mMasterStrip = nullptr;
    delete ui;
}

// Call this once per new strip: a second call would make each slot run twice per signal. The
// strip's own number tells the slots which track is meant, which is why addDelTrack renumbers
// strips after a deletion instead of reconnecting them. Qt drops the connections when a strip is
// deleted.
void mixer::connectChStripSignalSlot(int track) {
    chstrip *s = mChStrip[track];
    connect(s, &chstrip::reportVolumeChanged, this, &mixer::volumeChanged);
    connect(s, &chstrip::reportPanChanged, this, &mixer::panChanged);
    connect(s, &chstrip::reportEqButtonClicked, this, &mixer::eqButtonClicked);
    connect(s, &chstrip::muteButtonClicked, this, &mixer::muteButtonClickEvent);
    connect(s, &chstrip::soloButtonClicked, this, &mixer::soloButtonClickEvent);
    connect(s, &chstrip::fxSendLevelChanged, this, &mixer::fxSendLevelChangeEvent);
    connect(s, &chstrip::fxSendOnClicked, this, &mixer::fxSendOnClickEvent);
    connect(s, &chstrip::reportDelayValChanged, this, &mixer::chDelayValChangeEvent);
    connect(this, &mixer::selectAllEqOnOff, s, &chstrip::allEqOnOffEvent);
    connect(this, &mixer::updateChMeter, s, &chstrip::updateMeter);
    connect(this, &mixer::delayTimeChangedFromMain, s, &chstrip::delayTimeChangeEvent);
    connect(this, &mixer::trackNameLoaded, s, &chstrip::trackNameLoadEvent);
}

// ---- Strips -----------------------------------------------------------

bool mixer::addDelTrack(int add, int track) {
    if (add == 1) {
        // tMixParam, the engine's tables and the strip table have 32 places.
        if (mStripCount >= kMaxTracks) return false;
        const int index = mStripCount;
        chstrip *s = new chstrip(this);
        mChStrip[index] = s;
        s->setTrackNumber(index);
        connectChStripSignalSlot(index);
        s->setInputCh(static_cast<unsigned>(mInputChannels));
        mMute[index] = 0;
        mSolo[index] = 0;
        ++mStripCount;
    } else {
        // One strip has to remain because rebuildMixerWindow takes the common strip size from
        // strip 0 without a null check.
        if (mStripCount <= 1 || track < 0) return false;
        const int last = mStripCount - 1;
        // Deleting track 2 of 5 removes that strip, turns strips 3 and 4 into 2 and 3, clears
        // entry 4 and leaves a count of 4.
        const int gone = std::min(track, last);
        delete mChStrip[gone];
        // The flags travel with their strips, so every strip keeps its own
        // mute and solo state under its new number.
        for (int i = gone; i < last; ++i) {
            mChStrip[i] = mChStrip[i + 1];
            mChStrip[i]->setTrackNumber(i);
            mMute[i] = mMute[i + 1];
            mSolo[i] = mSolo[i + 1];
        }
        mChStrip[last] = nullptr;
        mMute[last] = 0;
        mSolo[last] = 0;
        // The solo-muted flags are not shifted, since resolveSoloMuted below recomputes them for
        // the remaining strips. It stops at the new count, so the vacated entry has to be cleared
        // here.
        mSoloMuted[last] = 0;
        --mStripCount;
    }
    // Strips moved or came new: each shows the next peak of its track.
    forgetShownPeaks();
    // A new strip is silenced by a solo elsewhere; removing the last soloed
    // strip releases the others. The mute factors in the record follow when
    // the owner calls calcMuteSoloVolume with the records in place.
    resolveSoloMuted();
    controlMuteIndicator();
    rebuildMixerWindow();
    // A child widget created after its parent became visible stays hidden until show() is called
    // on it.
    for (int i = 0; i < mStripCount; ++i) {
        mChStrip[i]->update();
        mChStrip[i]->show();
        mChStrip[i]->raise();
    }
    return true;
}

void mixer::redrawWindow() {
    for (int i = 0; i < mStripCount; ++i) mChStrip[i]->redrawWindow();
    mFxStrip->redrawWindow();
    mMasterStrip->redrawWindow();
}

void mixer::setInputChannels(int channels) {
    // The count is kept for strips added later. Cutting it at 0 matters because of the unsigned
    // cast: -1 would otherwise arrive as a huge channel count.
    mInputChannels = std::max(channels, 0);
    for (int i = 0; i < mStripCount; ++i) mChStrip[i]->setInputCh(static_cast<unsigned>(mInputChannels));
}

void mixer::setOutputChannels(int channels) {
    mFxStrip->setOutputChannels(channels);
    mMasterStrip->setOutputChannels(channels);
}

QStringList mixer::getTrackNames() {
    // The list is a member, so without clearing it each call would append the names again.
    mTrackNames.clear();
    for (int i = 0; i < mStripCount; ++i) mTrackNames.append(mChStrip[i]->getTrackName());
    return mTrackNames;
}

void mixer::unselectAll() {
    for (int i = 0; i < mStripCount; ++i) mChStrip[i]->unselectAll();
}

// ---- Gains ------------------------------------------------------------

void mixer::applyGain(int track) { mixLaw_applyGain(&mMixParam->ch[track]); }

void mixer::volumeChanged(int track) {
    if (!validTrack(track) || !mMixParam) return;
    tMixChParam &ch = mMixParam->ch[track];
    const float dB = mChStrip[track]->mLevel;
    // The dB value is stored beside the linear gain so that showMixState can put the fader back;
    // the matrix is computed from the gain alone. At -6 dB the gain is about 0.501.
    ch.faderDb = dB;
    ch.gain = mixLaw_dbToGain(dB);
    applyGain(track);
}

void mixer::panChanged(int track) {
    if (!validTrack(track) || !mMixParam) return;
    mMixParam->ch[track].pan = mChStrip[track]->mPan;
    applyGain(track);
}

void mixer::recalMixParam(int track) {
    // The limit is the size of the record's table, not the strip count, so a track without a strip
    // can be recomputed too.
    if (track < 0 || track >= kMaxTracks || !mMixParam) return;
    applyGain(track);
}

void mixer::showMixState() {
    if (!mMixParam) return;
    const int tracks = std::clamp(static_cast<int>(mMixParam->trackCount), 1, static_cast<int>(kMaxTracks));
    // The clamp to kMaxTracks and the false return of addDelTrack both end this loop. Strips
    // beyond the record's track count are kept, and the next loop sets them from their records as
    // well.
    while (mStripCount < tracks && addDelTrack(1, mStripCount)) {}
    for (int i = 0; i < mStripCount; ++i) {
        mChStrip[i]->setVolumeValueToWidget(mMixParam->ch[i].faderDb);
        mChStrip[i]->setPanValueToWidget(static_cast<int>(mMixParam->ch[i].pan));
    }
}

// Sets the flags that calcMuteSoloVolume reads, so it must run first whenever a solo flag or the
// set of strips changes. With four strips and a solo on track 1 the result is 1, 0, 1, 1; with no
// solo it is all zeros, whatever the mute flags say.
void mixer::resolveSoloMuted() {
    bool anySolo = false;
    for (int i = 0; i < mStripCount; ++i) anySolo = anySolo || mSolo[i];
    for (int i = 0; i < mStripCount; ++i) mSoloMuted[i] = (!mSolo[i] && anySolo) ? 1 : 0;
}

void mixer::calcMuteSoloVolume() {
    if (!mMixParam) return;
    for (int i = 0; i < mStripCount; ++i) {
        // The solo-muted flag is used as last resolved, not worked out here. The factor must be
        // written before applyGain, which multiplies it into the matrix.
        mMixParam->ch[i].mute = mixLaw_muteFactor(mSolo[i], mMute[i], mSoloMuted[i]);
        applyGain(i);
    }
}

void mixer::controlMuteIndicator() {
    bool anySolo = false;
    for (int i = 0; i < mStripCount; ++i) anySolo = anySolo || mSolo[i];
    // This agrees with mixLaw_muteFactor: a track both muted and soloed has factor 1, so its lamp
    // stays dark until the last solo is released.
    for (int i = 0; i < mStripCount; ++i) mChStrip[i]->setMuteIndicatorOn(anySolo ? !mSolo[i] : mMute[i] != 0);
}

void mixer::muteButtonClickEvent(int track, bool on) {
    if (!validTrack(track)) return;
    // The flag is stored even while there is no record, so a later calcMuteSoloVolume applies it.
    // A mute click changes no solo flag, so nothing has to be resolved again.
    mMute[track] = on ? 1 : 0;
    calcMuteSoloVolume();
    controlMuteIndicator();
}

void mixer::soloButtonClickEvent(int track, bool on) {
    if (!validTrack(track)) return;
    mSolo[track] = on ? 1 : 0;
    resolveSoloMuted();
    calcMuteSoloVolume();
    controlMuteIndicator();
}

void mixer::fxSendLevelChangeEvent(int track, int levelDb) {
    if (!validTrack(track) || !mMixParam) return;
    // The only place the send matrix is computed: later pan, fader, mute or
    // solo changes leave it as it is.
    mixLaw_applySend(&mMixParam->ch[track], levelDb);
}

void mixer::fxSendOnClickEvent(int track, bool on) {
    if (!validTrack(track) || !mMixParam) return;
    // The switch leaves the send matrix as it is, so turning the send back on needs no new level.
    mMixParam->ch[track].fxSendOn = on;
}

void mixer::masterVolumeChanged() {
    if (!mMixParam) return;
    // Fader and mute are kept apart and multiplied afterwards, so moving the fader while muted
    // leaves the gain at 0 and unmuting brings in the new level.
    mMixParam->masterFader = mixLaw_masterFader(mMasterStrip->mLevel);
    mMixParam->masterGain = mixLaw_masterGain(mMixParam->masterFader, mMixParam->masterMute);
}

void mixer::masterMuteButtonClickEvent(bool on) {
    if (!mMixParam) return;
    // The field holds a factor, not a flag: 0 silences and 1 lets the fader through.
    mMixParam->masterMute = on ? 0.0f : 1.0f;
    mMixParam->masterGain = mixLaw_masterGain(mMixParam->masterFader, mMixParam->masterMute);
}

void mixer::recalMasterParam() {
    if (!mMixParam) return;
    mMixParam->masterGain = mixLaw_masterGain(mMixParam->masterFader, mMixParam->masterMute);
}

// The signal's argument is ignored; the level is read from the strip's mFaderDb.
void mixer::fxVolumeChangeEvent(int) {
    if (!mMixParam) return;
    mMixParam->fxReturnGain = mixLaw_dbToGain(mFxStrip->mFaderDb);
}

void mixer::setFxOnOffEvent(int on) {
    if (!mMixParam) return;
    // The reverb's input ring is made the first time the effect goes on,
    // before the device can see it on. Without it the effect still runs.
    if (on != 0 && reserveReverbBuffer() != kEngineMemOk)
        std::fprintf(stderr, "SonvexEditor: the reverb's buffer could not be allocated\n");
    mMixParam->fxOn = on != 0;
}

// ---- Reverb -----------------------------------------------------------

void mixer::reverbParamChangeEvent(tReverbPanelParam *param) {
    if (!param) return;
    // The conversion goes into a member, so the address handed to the reverb stays valid for the
    // life of the window.
    mixer_reverbParam(*param, &mReverbParam);
    mReverb->setReverbParam(&mReverbParam);
}

// The three filter switches go straight to the reverb and are not part of the record that
// reverbParam() returns.
void mixer::reverbERClickEvent(bool on) { mReverb->setFilter(kRevFilterEarlyReflections, on); }

void mixer::reverbCombFilterClickEvent(bool on) { mReverb->setFilter(kRevFilterComb, on); }

void mixer::reverbAPFClickEvent(bool on) { mReverb->setFilter(kRevFilterAllPass, on); }

// ---- Relays -----------------------------------------------------------

void mixer::eqButtonClicked(int track) {
    // A number outside the current strips is dropped here, so the main window is not asked about a
    // track that has no strip.
    if (validTrack(track)) emit reportEqButtonClicked(track);
}

void mixer::chDelayValChangeEvent(int track, double ms) {
    if (validTrack(track)) emit reportChDelayChanged(track, ms);
}

void mixer::masterEQClickedEvent() { emit masterEQClicked(); }

void mixer::selectAllEqOnOffEvent(bool on, int track) { emit selectAllEqOnOff(on, track); }

void mixer::delayTimeChangeEvent(int track, double ms) { emit delayTimeChangedFromMain(track, ms); }

void mixer::trackNameloadEvent(const QStringList &names) { emit trackNameLoaded(names); }

void mixer::setStripFFTPeakFreq(int strip, float hz) {
    // The check uses the constant because mStripCount belongs to the window's thread. It also
    // keeps the shift below within the 32 bits of the mask.
    if (strip < 0 || strip >= kMaxTracks) return;
    if (QThread::currentThread() == thread()) {
        if (validTrack(strip)) mChStrip[strip]->setFFTPeakFreq(hz);
        return;
    }
    // The analysis thread never reads the strip table: it leaves the newest
    // value per track, and one queued call hands every waiting value to the
    // strips that exist by then. A value the strip has already been handed
    // wakes nobody: with nothing playing the peaks stay where they are.
    if (mPeakSent[strip].exchange(hz) == hz) return;
    // The value must be stored before its bit is set, or the window's thread could take the bit
    // and load the old value. If track 3 sets bit 8 in an empty mask, it queues a call; track 5
    // then adds 32, finds the mask nonzero and queues nothing, and the one call handles 40.
    mPeakHz[strip].store(hz);
    // A member's call rather than a lambda's: the queued call then carries
    // no object of ours from this thread to the window's.
    if (mPeakDirty.fetch_or(1u << strip) == 0)
        QMetaObject::invokeMethod(this, &mixer::showStripPeaks, Qt::QueuedConnection);
}

void mixer::setStripInputCh(int channel) {
    if (QThread::currentThread() == thread()) {
        setInputChannels(channel);
        return;
    }
    // The channel count is captured by value since the caller may return first. With this window
    // as context, Qt discards the call if the window is destroyed before it runs.
    QMetaObject::invokeMethod(
        this, [this, channel] { setInputChannels(channel); }, Qt::QueuedConnection);
}

void mixer::forgetShownPeaks() {
    // NaN equals nothing, so the next value of every track is handed on.
    for (auto &hz : mPeakSent) hz.store(std::numeric_limits<float>::quiet_NaN());
}

void mixer::showStripPeaks() {
    // The mask is emptied before the values are read. A peak arriving during the loop then finds
    // it empty and queues another call; clearing it afterwards could lose that peak. Bits of
    // tracks without a strip are dropped.
    const uint32_t dirty = mPeakDirty.exchange(0);
    for (int i = 0; i < mStripCount; ++i) {
        if (dirty & (1u << i)) mChStrip[i]->setFFTPeakFreq(mPeakHz[i].load());
    }
}

// ---- Layout, keys, mouse ----------------------------------------------

void mixer::rebuildMixerWindow() {
    const int winW = width();
    const int winH = height();
    // Each bar stops one thickness short of the corner, so the two do not overlap.
    ui->horizontalScrollBar->setGeometry(0, winH - kScrollBarThickness, winW - kScrollBarThickness,
                                         kScrollBarThickness);
    ui->verticalScrollBar->setGeometry(winW - kScrollBarThickness, 0, kScrollBarThickness, winH - kScrollBarThickness);
    const tMixerLayout l =
        mixer_layout(mStripCount, winW, winH, mChStrip[0]->width(), mChStrip[0]->height(), mHScroll, mVScroll);
    for (int i = 0; i < mStripCount; ++i) mChStrip[i]->move(l.strip[i]);
    mFxStrip->move(l.fx);
    mMasterStrip->move(l.master);
    // The bars stay reachable above any strip that reaches under them.
    ui->horizontalScrollBar->raise();
    ui->verticalScrollBar->raise();
}

// Qt connects this slot and the next by name in setupUi, so renaming a scroll bar in the form or a
// slot here breaks the link without a compile error.
void mixer::on_verticalScrollBar_valueChanged(int value) {
    mVScroll = value;
    rebuildMixerWindow();
}

void mixer::on_horizontalScrollBar_valueChanged(int value) {
    mHScroll = value;
    rebuildMixerWindow();
}

void mixer::resizeEvent(QResizeEvent *event) {
    QDialog::resizeEvent(event);
    rebuildMixerWindow();
}

void mixer::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Control) mFxStrip->contKeyPressed();
    event->accept();
}

void mixer::keyReleaseEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Control) mFxStrip->contKeyReleased();
    event->accept();
}

void mixer::mousePressEvent(QMouseEvent *event) {
    // A press on the window's background lands here, so clicking beside the strips ends editing in
    // their fields.
    unselectAll();
    QDialog::mousePressEvent(event);
}
