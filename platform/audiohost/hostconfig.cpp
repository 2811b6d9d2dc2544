/*
 * Builds the audio host's start-up configuration from short text settings and decides whether a
 * virtual device description is usable. Text is cut into items and each item into key and value;
 * an accepted value goes straight into the configuration passed in, so later settings win over
 * earlier ones, and a rejected item leaves its field as it was. Items are judged one at a time.
 * Rules that span several fields, such as the buffer size lying within its range, are tested only
 * once the settings file and the environment text have both been applied.
 */
#include "platform/audiohost/hostconfig.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/audiohost/audiohost.h"

namespace {

constexpr uint32_t kConfigDsdRates[] = {kAudioHostDsd64, kAudioHostDsd128, kAudioHostDsd256, kAudioHostDsd512};

// A config file larger than this is not a config file.
constexpr long kMaxConfigFileBytes = 65536;

// Taking off '\r' lets files with CRLF line ends parse; '\n' needs no handling because splitItems
// has already cut there.
std::string trim(const std::string &s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
    return s.substr(b, e - b);
}

// Splits at newlines and at ';' outside double quotes.
std::vector<std::string> splitItems(const char *text) {
    std::vector<std::string> items;
    std::string cur;
    bool quoted = false;
    for (const char *p = text; *p; ++p) {
        // The quote marks stay in the item for hostconfig_parse to remove: `name = "A;B"; real =
        // off` gives two items, the first still quoted.
        if (*p == '"') quoted = !quoted;
        if (*p == '\n' || (*p == ';' && !quoted)) {
            items.push_back(cur);
            cur.clear();
            // A newline ends even an open quote, so a forgotten closing quote cannot swallow the
            // lines after it.
            quoted = false;
        } else {
            cur += *p;
        }
    }
    items.push_back(cur);
    return items;
}

// Matches lower-case words exactly; other text leaves *out alone, so the earlier setting stands.
bool parseBool(const std::string &v, bool *out) {
    if (v == "on" || v == "1" || v == "yes" || v == "true") {
        *out = true;
        return true;
    }
    if (v == "off" || v == "0" || v == "no" || v == "false") {
        *out = false;
        return true;
    }
    return false;
}

bool parseU64(const std::string &v, uint64_t *out) {
    // strtoull accepts leading blanks and a sign and would turn "-1" into 2^64-1, hence the test
    // for a digit first.
    if (v.empty() || v[0] < '0' || v[0] > '9') return false;
    // strtoull sets errno on overflow but does not clear it on success.
    errno = 0;
    char *end = nullptr;
    const unsigned long long x = std::strtoull(v.c_str(), &end, 10);
    if (errno != 0 || *end != '\0') return false;
    *out = x;
    return true;
}

bool parseU32(const std::string &v, uint32_t *out) {
    uint64_t x;
    if (!parseU64(v, &x) || x > 0xFFFFFFFFull) return false;
    *out = uint32_t(x);
    return true;
}

// Collects into a local list, so that one bad entry leaves the previous rates whole.
bool parseRates(const std::string &v, std::vector<uint32_t> *out) {
    std::vector<uint32_t> rates;
    size_t pos = 0;
    // With `<=` a trailing comma yields one more, empty entry, which parseU32 refuses. "44100,
    // 48000" is cut at 5 and 12, giving two rates; pos then becomes 13 and the loop ends.
    while (pos <= v.size()) {
        size_t comma = v.find(',', pos);
        if (comma == std::string::npos) comma = v.size();
        uint32_t r;
        if (!parseU32(trim(v.substr(pos, comma - pos)), &r) || r == 0) return false;
        rates.push_back(r);
        pos = comma + 1;
    }
    if (rates.empty()) return false;
    *out = rates;
    return true;
}

bool applyItem(const std::string &key, const std::string &value, tAudioHostConfig *c) {
    tVirtualDeviceConfig &v = c->mVirtualDevice;
    if (key == "virtual") return parseBool(value, &c->mVirtual);
    if (key == "real") return parseBool(value, &c->mReal);
    if (key == "name") {
        if (value.empty() || value.size() >= kAudioHostTextSize) return false;
        v.mName = value;
        return true;
    }
    if (key == "uid") {
        if (value.empty() || value.size() >= kAudioHostTextSize) return false;
        v.mUid = value;
        return true;
    }
    if (key == "rates") return parseRates(value, &v.mRates);
    if (key == "dsd") {
        bool on;
        if (!parseBool(value, &on)) return false;
        // Existing DSD rates go first, so repeating `dsd = on` adds no duplicates. A later `rates`
        // replaces the whole list, including what `dsd` put there.
        v.mRates.erase(
            std::remove_if(v.mRates.begin(), v.mRates.end(), [](uint32_t r) { return r >= kAudioHostDsd64; }),
            v.mRates.end());
        if (on) v.mRates.insert(v.mRates.end(), std::begin(kConfigDsdRates), std::end(kConfigDsdRates));
        return true;
    }
    if (key == "outputs" || key == "inputs") {
        uint32_t n;
        // Zero is accepted for either direction; that both are zero shows only in
        // hostconfig_check.
        if (!parseU32(value, &n) || n > uint32_t(kAudioHostMaxChannels)) return false;
        (key == "outputs" ? v.mOutChannels : v.mInChannels) = int(n);
        return true;
    }
    if (key == "buffer") {
        // "16-4096" splits at index 2 into 16 and 4096. A single number or a reversed range is
        // refused, while the host's own limits are left to hostconfig_check.
        const size_t dash = value.find('-');
        uint32_t lo, hi;
        if (dash == std::string::npos || !parseU32(trim(value.substr(0, dash)), &lo) ||
            !parseU32(trim(value.substr(dash + 1)), &hi) || lo > hi)
            return false;
        v.mMinFrames = lo;
        v.mMaxFrames = hi;
        return true;
    }
    if (key == "frames") return parseU32(value, &v.mFrames);
    if (key == "speed") {
        char *end = nullptr;
        errno = 0;
        const double s = std::strtod(value.c_str(), &end);
        // The negated comparison also refuses NaN, which strtod can return. An empty value needs
        // its own test because it would otherwise read as 0, meaning unpaced.
        if (value.empty() || errno != 0 || *end != '\0' || !(s >= 0.0) || s > 1e6) return false;
        v.mSpeed = s;
        return true;
    }
    if (key == "capture") {
        if (value.empty()) return false;
        v.mCapture = value;
        return true;
    }
    if (key == "capture-limit") return parseU64(value, &v.mCaptureLimit);
    return false;
}

std::string readSmallFile(const char *path, bool *ok) {
    *ok = false;
    FILE *f = std::fopen(path, "rb");
    if (!f) return std::string();
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        text.append(buf, n);
        // Exactly kMaxConfigFileBytes is still accepted. Beyond it *ok stays false, so the caller
        // reports the file as unreadable instead of applying part of it.
        if (long(text.size()) > kMaxConfigFileBytes) {
            std::fclose(f);
            return std::string();
        }
    }
    *ok = !std::ferror(f);
    std::fclose(f);
    return text;
}

void reportErrors(const std::string &errors) {
    if (!errors.empty()) std::fputs(errors.c_str(), stderr);
}

}  // namespace

int hostconfig_parse(const char *text, tAudioHostConfig *config, std::string *errors) {
    if (!text || !config) return 0;
    int bad = 0;
    for (const std::string &raw : splitItems(text)) {
        const std::string item = trim(raw);
        // '#' counts only at the start of an item; after a value it would be taken as part of that
        // value.
        if (item.empty() || item[0] == '#') continue;
        // The first '=' divides key and value, so a value such as a path may contain more of them.
        const size_t eq = item.find('=');
        std::string key = eq == std::string::npos ? item : trim(item.substr(0, eq));
        std::string value = eq == std::string::npos ? std::string() : trim(item.substr(eq + 1));
        // Quotes come off after trimming, which keeps blanks inside them. A lone quote mark is
        // shorter than two characters and stays.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        if (eq == std::string::npos || !applyItem(key, value, config)) {
            ++bad;
            if (errors) *errors += "audio host: bad setting '" + item + "' skipped\n";
        }
    }
    return bad;
}

tAudioHostConfig hostconfig_fromEnvironment() {
    tAudioHostConfig config;
    // The program's virtual device swallows what it plays unless the
    // settings ask for a capture: kept in memory, its output would grow the
    // process by 64 MiB over three minutes of silence, for no one to read.
    config.mVirtualDevice.mCapture = "off";
    std::string errors;
    if (const char *path = std::getenv("SONVEX_AUDIO_CONFIG"); path && *path) {
        bool ok;
        const std::string text = readSmallFile(path, &ok);
        if (ok)
            hostconfig_parse(text.c_str(), &config, &errors);
        else
            errors += std::string("audio host: cannot read the settings file '") + path + "'\n";
    }
    // Applied after the file, so a setting given here overrides the same key there. An empty
    // variable counts as unset.
    if (const char *text = std::getenv("SONVEX_AUDIO"); text && *text) hostconfig_parse(text, &config, &errors);
    // A virtual device that the settings made impossible is not listed.
    if (config.mVirtual && hostconfig_check(config.mVirtualDevice) != 0) {
        errors += "audio host: the virtual device's settings do not fit together; it is not listed\n";
        config.mVirtual = false;
    }
    reportErrors(errors);
    return config;
}

// Repeats the limits that applyItem tests, because a configuration can also be filled in by code
// and arrive through vdev_enable without being parsed.
int hostconfig_check(const tVirtualDeviceConfig &v) {
    if (v.mName.empty() || v.mName.size() >= kAudioHostTextSize) return kAudioHostErrUnsupported;
    if (v.mUid.empty() || v.mUid.size() >= kAudioHostTextSize) return kAudioHostErrUnsupported;
    if (v.mOutChannels < 0 || v.mOutChannels > kAudioHostMaxChannels) return kAudioHostErrUnsupported;
    if (v.mInChannels < 0 || v.mInChannels > kAudioHostMaxChannels) return kAudioHostErrUnsupported;
    if (v.mOutChannels == 0 && v.mInChannels == 0) return kAudioHostErrUnsupported;
    // Duplicates count towards the limit here; virtualEnumerate removes them only later.
    if (v.mRates.empty() || v.mRates.size() > size_t(kAudioHostMaxRates)) return kAudioHostErrUnsupported;
    for (uint32_t r : v.mRates)
        if (r == 0) return kAudioHostErrUnsupported;
    // The default size must fit too: `buffer = 1024-4096` alone leaves mFrames at 512 and fails
    // here until `frames` is raised as well.
    if (v.mMinFrames < uint32_t(kAudioHostMinFrames) || v.mMaxFrames > uint32_t(kAudioHostMaxFrames) ||
        v.mMinFrames > v.mMaxFrames || v.mFrames < v.mMinFrames || v.mFrames > v.mMaxFrames)
        return kAudioHostErrUnsupported;
    if (!(v.mSpeed >= 0.0) || v.mSpeed > 1e6) return kAudioHostErrUnsupported;
    if (v.mCapture.empty()) return kAudioHostErrUnsupported;
    return kAudioHostOK;
}
