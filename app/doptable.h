// Which output devices may be sent DSD over PCM (DoP): the user's own rows
// (kept in the settings file) beside the built-in table, the booted device's
// entry, and the user's answer to the PCM-or-DSD question for the device in
// use. The device controller (app/devicecontroller.h) consults it at every
// boot and records the answers. GUI thread only.
#pragma once

#include <QObject>
#include <QString>

#include "app/devicelists.h"   // tDopLookup
#include "app/settingsfile.h"  // tDopDevItem, kSettingsDopRows

class DopTable : public QObject {
    Q_OBJECT

public:
    // Row `name` of the user's rows set to `dop` (added when missing).
    void registerDopDevList(QString name, bool dop);
    // The menu's "Set DoP DSD playable device"; nothing to do in this build.
    void DoPPlayableDeviceClicked() {}

    // Looks the booted output device up: whether either table knows it,
    // and whether it is the DSD-native device (the engine is told).
    tDopLookup lookUp(const QString &device);
    // A new device selection: the question is open again, DoP allowed.
    void forgetAnswer() {
        mDopAnswered = false;
        mDopAllowed = true;
    }
    // The user's answer: DSD (DoP allowed) or PCM.
    void answer(bool dop) {
        mDopAnswered = true;
        mDopAllowed = dop;
    }

    using tDopRows = tDopDevItem[kSettingsDopRows];
    tDopRows &userDopList() { return mUserDopList; }
    bool dopKnown() const { return mDopKnown; }
    bool dopAnswered() const { return mDopAnswered; }
    bool dopAllowed() const { return mDopAllowed; }
    bool dsdNativeDevice() const { return mDsdNativeDevice; }

private:
    tDopDevItem mUserDopList[kSettingsDopRows];
    bool mDopKnown = false;
    bool mDopAnswered = false;
    bool mDopAllowed = true;
    bool mDsdNativeDevice = false;
};
