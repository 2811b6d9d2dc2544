// The licence page against what is really shipped: the shared libraries
// that the built program and libmorphex name in their dynamic sections (and
// those that the third-party libraries among them bring along) each need
// their notice in the page, and the page gives no notice for a library that
// nothing links. The C and C++ run-time and the sanitizer run-time belong to
// the system, not to the program. Each build checks its own binaries: the
// sanitizer build in the first phase of CI, the build users run in the
// second.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <map>
#include <string>

namespace {

// The sonames a file asks the dynamic linker for.
QStringList neededOf(const QString &path) {
    QProcess readelf;
    readelf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), QStringLiteral("-W"), path});
    if (!readelf.waitForFinished(60000) || readelf.exitCode() != 0) return {};
    QStringList needed;
    static const QRegularExpression entry(QStringLiteral("\\(NEEDED\\)\\s+Shared library: \\[([^\\]]+)\\]"));
    auto it = entry.globalMatch(QString::fromLocal8Bit(readelf.readAllStandardOutput()));
    while (it.hasNext()) needed << it.next().captured(1);
    return needed;
}

// Where the dynamic linker finds a soname on this system.
QString locate(const QString &soname) {
    QProcess ldconfig;
    ldconfig.start(QStringLiteral("/sbin/ldconfig"), {QStringLiteral("-p")});
    if (!ldconfig.waitForFinished(60000)) return {};
    for (const QString &line : QString::fromLocal8Bit(ldconfig.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const QString t = line.trimmed();
        if (t.startsWith(soname + QLatin1Char(' ')) && t.contains(QLatin1String("x86-64")))
            return t.section(QStringLiteral("=> "), 1).trimmed();
    }
    return {};
}

// A library's notice: the anchor of its section in the page, and whether
// the libraries it needs in turn are shipped with it (not so for Qt, whose
// own notices cover its dependencies).
struct Notice {
    const char *anchor;
    bool followNeeded;
};

// soname prefix (up to ".so") -> notice; the empty anchor marks a system
// library that needs none.
const std::map<QString, Notice> kNotices = {
    {QStringLiteral("libFLAC"), {"flac", true}},
    {QStringLiteral("libFLAC++"), {"flac", true}},
    {QStringLiteral("libogg"), {"ogg", true}},
    {QStringLiteral("libasound"), {"alsa", false}},
    {QStringLiteral("libc"), {"", false}},
    {QStringLiteral("libm"), {"", false}},
    {QStringLiteral("libstdc++"), {"", false}},
    {QStringLiteral("libgcc_s"), {"", false}},
    {QStringLiteral("ld-linux-x86-64"), {"", false}},
    {QStringLiteral("libdl"), {"", false}},
    {QStringLiteral("libpthread"), {"", false}},
    {QStringLiteral("librt"), {"", false}},
    // The OpenGL dispatch libraries; GLX would bring libX11 along.
    {QStringLiteral("libOpenGL"), {"glvnd", true}},
    {QStringLiteral("libGLdispatch"), {"glvnd", true}},
    {QStringLiteral("libGLX"), {"glvnd", true}},
    {QStringLiteral("libGL"), {"glvnd", true}},
    {QStringLiteral("libasan"), {"", false}},
    {QStringLiteral("libubsan"), {"", false}},
};

// Qt's libraries by soname prefix and the names the page gives them.
const std::map<QString, QString> kQtModules = {
    {QStringLiteral("libQt6Core"), QStringLiteral("Qt Core")},
    {QStringLiteral("libQt6Gui"), QStringLiteral("Qt Gui")},
    {QStringLiteral("libQt6Widgets"), QStringLiteral("Qt Widgets")},
    {QStringLiteral("libQt6OpenGL"), QStringLiteral("Qt OpenGL")},
    {QStringLiteral("libQt6OpenGLWidgets"), QStringLiteral("Qt OpenGL Widgets")},
    {QStringLiteral("libQt6Xml"), QStringLiteral("Qt Xml")},
    {QStringLiteral("libQt6Network"), QStringLiteral("Qt Network")},
    {QStringLiteral("libQt6TextToSpeech"), QStringLiteral("Qt Text to Speech")},
    {QStringLiteral("libQt6Core5Compat"), QStringLiteral("Qt Core 5 Compatibility")},
    {QStringLiteral("libQt6Test"), QStringLiteral("Qt Test")},
    {QStringLiteral("libQt6DBus"), QStringLiteral("Qt D-Bus")},
};

QString stem(const QString &soname) { return soname.left(soname.indexOf(QLatin1String(".so"))); }

QString page() {
    QFile f(QStringLiteral(":/resources2/html/license.html"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

QSet<QString> matches(const QString &text, const QString &pattern) {
    QSet<QString> out;
    auto it = QRegularExpression(pattern).globalMatch(text);
    while (it.hasNext()) out.insert(it.next().captured(1));
    return out;
}

// A set as sorted text, so that a failure names what differs.
std::string listed(const QSet<QString> &set) {
    QStringList l(set.begin(), set.end());
    l.sort();
    return l.join(QStringLiteral(", ")).toStdString();
}

}  // namespace

TEST(Licences, EveryLinkedLibraryHasItsNoticeAndNoOtherIsGiven) {
    const QString bin = qEnvironmentVariable("SONVEX_BIN_DIR");
    const QStringList shipped = {bin + QStringLiteral("/SonvexEditor"), bin + QStringLiteral("/libmorphex.so.1")};
    QStringList queue;
    for (const QString &file : shipped) {
        ASSERT_TRUE(QFileInfo::exists(file)) << file.toStdString();
        const QStringList needed = neededOf(file);
        ASSERT_FALSE(needed.isEmpty()) << file.toStdString();
        queue += needed;
    }

    QSet<QString> wantAnchors;
    QSet<QString> wantQt;
    QSet<QString> seen;
    while (!queue.isEmpty()) {
        const QString soname = queue.takeFirst();
        if (seen.contains(soname)) continue;
        seen.insert(soname);
        const QString name = stem(soname);
        if (const auto qt = kQtModules.find(name); qt != kQtModules.end()) {
            wantQt.insert(qt->second);
            wantAnchors.insert(QStringLiteral("lgpl"));
            continue;
        }
        const auto notice = kNotices.find(name);
        ASSERT_NE(notice, kNotices.end()) << "no notice is known for " << soname.toStdString()
                                          << ": add its notice to the licence page and to this table";
        if (*notice->second.anchor) wantAnchors.insert(QString::fromLatin1(notice->second.anchor));
        if (notice->second.followNeeded) {
            const QString path = locate(soname);
            ASSERT_FALSE(path.isEmpty()) << soname.toStdString();
            queue += neededOf(path);
        }
    }
    // Whatever else the build links: the FLAC jobs bring libFLAC and, through
    // it, libogg, the ALSA back end links libasound, and the drawing widgets
    // call OpenGL through the dispatch library.
    EXPECT_TRUE(wantAnchors.contains(QStringLiteral("flac")));
    EXPECT_TRUE(wantAnchors.contains(QStringLiteral("ogg")));
    EXPECT_TRUE(wantAnchors.contains(QStringLiteral("alsa")));
    EXPECT_TRUE(wantAnchors.contains(QStringLiteral("glvnd")));

    const QString html = page();
    ASSERT_FALSE(html.isEmpty());
    // The application font is shipped in the resource bundle, not linked.
    ASSERT_TRUE(QFile::exists(QStringLiteral(":/resources2/font/ipagp.ttf")));
    wantAnchors.insert(QStringLiteral("ipafont"));

    EXPECT_EQ(listed(matches(html, QStringLiteral("<a name=\"([^\"]+)\">"))), listed(wantAnchors));
    EXPECT_EQ(listed(matches(html, QStringLiteral("<a href=\"#([^\"]+)\">"))), listed(wantAnchors));  // the index

    const QRegularExpression list(QStringLiteral("<ul id=\"qtmodules\">(.*?)</ul>"),
                                  QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = list.match(html);
    ASSERT_TRUE(m.hasMatch());
    EXPECT_EQ(listed(matches(m.captured(1), QStringLiteral("<li>([^<]+)</li>"))), listed(wantQt));
    // A module named outside the list would claim it all the same.
    for (const auto &[soname, module] : kQtModules) {
        if (wantQt.contains(module)) continue;
        EXPECT_FALSE(html.contains(module)) << module.toStdString();
    }
}

TEST(Licences, NoticesThatTheirLicencesRequireAreWhole) {
    const QString html = page();
    // The BSD licences of the FLAC libraries and libogg require their
    // copyright lines, conditions and disclaimer in a binary distribution.
    for (const char *anchor : {"flac", "ogg"}) {
        SCOPED_TRACE(anchor);
        const int at = html.indexOf(QStringLiteral("<a name=\"%1\">").arg(QLatin1String(anchor)));
        ASSERT_GE(at, 0);
        const QString section = html.mid(at, html.indexOf(QStringLiteral("<hr>"), at) - at);
        EXPECT_TRUE(section.contains(QStringLiteral("Xiph.Org Foundation")));
        EXPECT_TRUE(section.contains(QStringLiteral("Redistributions in binary form must reproduce")));
        EXPECT_TRUE(section.contains(QStringLiteral("EVEN IF ADVISED OF THE POSSIBILITY OF SUCH DAMAGE.")));
    }
    // The MIT licence of the OpenGL dispatch library requires its copyright
    // lines and the permission notice in every copy.
    const int glvnd = html.indexOf(QStringLiteral("<a name=\"glvnd\">"));
    ASSERT_GE(glvnd, 0);
    const QString glvndSection = html.mid(glvnd, html.indexOf(QStringLiteral("<hr>"), glvnd) - glvnd);
    EXPECT_TRUE(glvndSection.contains(QStringLiteral("NVIDIA Corporation")));
    EXPECT_TRUE(glvndSection.contains(QStringLiteral("The above copyright notice and this permission notice")));
    EXPECT_TRUE(glvndSection.contains(QStringLiteral("OTHER DEALINGS IN THE SOFTWARE.")));
    const int alsa = html.indexOf(QStringLiteral("<a name=\"alsa\">"));
    ASSERT_GE(alsa, 0);
    EXPECT_GE(
        html.indexOf(QStringLiteral("GNU LESSER GENERAL PUBLIC LICENSE\n                       Version 2.1"), alsa), 0);
}
