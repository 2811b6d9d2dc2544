// Which output devices may be sent DSD over PCM (app/doptable.h).
#include "app/doptable.h"

#include "engine/engine.h"

void DopTable::registerDopDevList(QString name, bool dop) { deviceLists_registerDopRow(mUserDopList, name, dop); }

tDopLookup DopTable::lookUp(const QString &device) {
    const tDopLookup lookup = deviceLists_dopLookup(device, gDopDevList, kDopDevListRows, mUserDopList);
    mDopKnown = lookup.known;
    mDsdNativeDevice = device == QLatin1String(kDsdNativeDeviceName);
    engineDevice_setDsdNative(mDsdNativeDevice);
    return lookup;
}
