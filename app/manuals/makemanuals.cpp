// Writes the four Help documents (the manual and the Ver1.1 supplement, in
// English and Japanese) with Qt's PDF writer: A4 pages with 20 mm margins,
// 11 pt body text, headings and page numbers. The PDFs beside this file are
// its output and are what the build installs; run it again after changing a
// text:
//   g++ -std=c++17 -fPIC makemanuals.cpp $(pkg-config --cflags --libs Qt6Gui) -o makemanuals
//   QT_QPA_PLATFORM=offscreen ./makemanuals <this folder> [<folder for page pictures>]
// With a second folder, every page is also drawn as a PNG there, to look at
// the result without a PDF viewer.
#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QStringList>
#include <QTextDocument>

#include <cstdio>

namespace {

// One block of a document: "# " a heading, "## " a subheading, "- " an item
// of a list, "| a | b" a row of a two-column table (the first row of a
// table is its header), anything else a paragraph.
struct Document {
    // Plain file name in ASCII, because it is read back as Latin-1. It is joined to the output
    // folder for the PDF, and its part before the first dot names the preview pictures, so
    // "Q88000120.pdf" gives "Q88000120-1.png", "Q88000120-2.png" and so on.
    const char *file;
    // UTF-8 text, used twice: as the heading on the first page and as the title stored in the
    // PDF's properties. It is escaped but not passed through inline_(), so ** would appear as two
    // asterisks.
    const char *title;
    // UTF-8 text set small and grey under the title. Null or "" leaves the line out.
    const char *subtitle;
    // The blocks in reading order. List items or table rows that follow each other form one group,
    // and a block of another kind ends the group, so inserting a paragraph between two rows makes
    // the second one the header of a new table.
    QStringList blocks;
};

// Turns one block's text, already without its leading mark, into HTML. The ** marks cut the text
// into pieces that are plain and bold in turn, so they have to come in pairs: a single ** would
// make all that follows it bold.
QString inline_(const QString &text) {
    // **bold** spans; everything else is escaped.
    QString out;
    // Empty pieces are kept, which the odd/even rule below depends on. "**Folder**: where" splits
    // into "", "Folder" and ": where"; without the empty first piece "Folder" would be number 0
    // and come out plain.
    const QStringList parts = text.split(QStringLiteral("**"));
    for (int i = 0; i < parts.size(); ++i) {
        // Escaping is done piece by piece, before the tags are added. Text such as "Tools > OVER
        // Indicator" needs it, and escaping the finished string instead would turn the <b> tags
        // themselves into visible text.
        const QString t = parts[i].toHtmlEscaped();
        out += (i % 2) ? QStringLiteral("<b>%1</b>").arg(t) : t;
    }
    return out;
}

// Builds the HTML body in one pass over the blocks, remembering in one variable which kind of
// group is open. The class names and heading levels it writes are the ones style() has rules for,
// so the two must be changed together.
QString html(const Document &doc) {
    QString out = QStringLiteral("<h1>%1</h1>").arg(QString::fromUtf8(doc.title).toHtmlEscaped());
    // The pointer is tested before the first character is read, so both a null and an empty
    // subtitle are accepted.
    if (doc.subtitle && *doc.subtitle)
        out += QStringLiteral("<p class=\"sub\">%1</p>").arg(QString::fromUtf8(doc.subtitle).toHtmlEscaped());
    // The group the previous block belonged to. kList means a <ul> is waiting for its end tag;
    // kTable writes no tag of its own and merely records that the header row has been passed.
    enum { kNone, kList, kTable } open = kNone;
    // Ends the open group, whatever it is. Calling it with nothing open adds nothing, so the
    // branches below can call it without checking first.
    auto close = [&] {
        if (open == kList) out += QStringLiteral("</ul>");
        open = kNone;
    };
    for (const QString &b : doc.blocks) {
        if (b.startsWith(QLatin1String("- "))) {
            // The first item of a run opens the list and the later ones join it. close() comes
            // first so that a table directly before the list is ended as well.
            if (open != kList) {
                close();
                out += QStringLiteral("<ul>");
                open = kList;
            }
            out += QStringLiteral("<li>%1</li>").arg(inline_(b.mid(2)));
            continue;
        }
        if (b.startsWith(QLatin1String("| "))) {
            // A control and what it does: the name in bold, the text after
            // it, the lines that follow indented. The first row of a group
            // names the columns and is not shown.
            if (open != kTable) {
                // close() has to run before the state is set, as it resets the state to kNone; in
                // the other order each row would be taken for a header and dropped.
                close();
                open = kTable;
                // Drops the header row, for example "| Control | What it does". A table written
                // without a header would therefore lose its first real row without any message.
                continue;
            }
            const QString row = b.mid(2);
            // The first " | " divides name and text, so the name cannot contain one while the text
            // may. Every row needs this separator. In "STOP | Stops playback." it is found at 4:
            // left(4) is "STOP" and mid(7) starts at "Stops".
            const int bar = row.indexOf(QStringLiteral(" | "));
            // Both strings go into one arg() call, which fills %1 and %2 in a single pass. With
            // two chained calls, a "%2" inside the name would be replaced by the description.
            out += QStringLiteral("<p class=\"item\"><b>%1</b> \u2014 %2</p>")
                       .arg(inline_(row.left(bar)), inline_(row.mid(bar + 3)));
            continue;
        }
        close();
        // Headings start one level down because <h1> is taken by the title: "# " becomes <h2> and
        // "## " becomes <h3>. The two tests cannot both match, since the second character of "## "
        // is not a space.
        if (b.startsWith(QLatin1String("## ")))
            out += QStringLiteral("<h3>%1</h3>").arg(inline_(b.mid(3)));
        else if (b.startsWith(QLatin1String("# ")))
            out += QStringLiteral("<h2>%1</h2>").arg(inline_(b.mid(2)));
        else
            out += QStringLiteral("<p>%1</p>").arg(inline_(b));
    }
    // Gives a list its end tag when the document finishes with one, as no later block would do it.
    close();
    return out;
}

// Device pixels per inch of the PDF page. The layout, the footer and the page rectangle are all
// measured in this unit; 11 pt text, for example, is 11 x 300 / 72, about 46 pixels high.
constexpr int kDpi = 300;

// The style sheet. Margins are given in CSS pixels (points x 96 / 72),
// which the text layout scales to the device.
QString style() {
    // Converts points to whole CSS pixels: 22 pt is 29.3 and becomes "29px", 4 pt is 5.3 and
    // becomes "5px". Rounding means that small changes in points may have no effect.
    auto px = [](double pt) { return QString::number(qRound(pt * 96.0 / 72.0)) + QStringLiteral("px"); };
    return QStringLiteral("h1 { font-size: 20pt; font-weight: bold; margin-bottom: %1; }"
                          "p.sub { font-size: 10pt; color: #555555; margin-bottom: %2; }"
                          "h2 { font-size: 14pt; font-weight: bold; color: #1f3a5f; margin-top: %3; margin-bottom: %4; }"
                          "h3 { font-size: 12pt; font-weight: bold; margin-top: %5; margin-bottom: %6; }"
                          "p { margin-top: 0px; margin-bottom: %6; }"
                          "p.item { margin-left: %7; text-indent: -%7; margin-bottom: %8; }"
                          "li { margin-bottom: %8; }")
        .arg(px(2), px(14), px(16), px(6), px(10), px(5), px(22), px(4));
}

// Shared by the PDF's page layout and the preview pictures, so that the text sits at the same
// place on both.
constexpr double kMarginMm = 20.0;
// Pixels per inch of the preview pictures. At 100 an A4 page is 827 x 1169 pixels, and the drawing
// made for 300 dpi is shrunk to a third.
constexpr int kPreviewDpi = 100;

// Lays a document out once and draws that layout to the PDF and, if previewFolder is not empty, to
// one picture per page, so both have the same page breaks. The result speaks for the PDF alone:
// false means that painting on it could not begin. The folder has to exist, as it is not created
// here.
bool write(const QString &folder, const QString &previewFolder, const Document &doc, const QString &family) {
    // Declared before the text and the painter because both refer to it; locals are destroyed in
    // reverse order, so the writer outlives them.
    QPdfWriter pdf(folder + QLatin1Char('/') + QString::fromLatin1(doc.file));
    pdf.setTitle(QString::fromUtf8(doc.title));
    pdf.setCreator(QStringLiteral("Sonvex Editor"));
    // Must agree with the kDpi given to paintRectPixels() below. The painter's coordinates follow
    // this resolution, so a different value here would make the text too large or too small for
    // the page.
    pdf.setResolution(kDpi);
    // With these margins the painter's origin is the top left corner of the area inside them, not
    // of the sheet. That is why the drawing code below starts at 0, 0 and adds no margin of its
    // own.
    pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                  QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm), QPageLayout::Millimeter));

    // Laid out for the writer's resolution, so that 11 pt is 11 pt on paper.
    QTextDocument text;
    // Without this the layout would measure fonts for a screen, at around 96 pixels per inch, and
    // the text would come out at about a third of its size on a 300 dpi page.
    text.documentLayout()->setPaintDevice(&pdf);
    QFont font(family);
    font.setPointSizeF(11.0);
    text.setDefaultFont(font);
    // Has to be set before setHtml(): the style sheet is applied while the HTML is being read and
    // does not change text that is already in the document.
    text.setDefaultStyleSheet(style());
    text.setHtml(html(doc));
    // About 2008 x 3035 pixels, which is 170 x 257 mm at 300 dpi. Only the width and height are
    // used below, since the painter already starts at the rectangle's corner.
    const QRect area = pdf.pageLayout().paintRectPixels(kDpi);  // the page inside the margins
    // 100 pixels, a third of an inch or about 8.5 mm, taken from the bottom of the area inside the
    // margins.
    const int footer = kDpi / 3;                                // room for the page number
    // The part of a page that holds text, about 2008 x 2935 pixels. Leaving the footer out here
    // keeps the last line of text from running into the page number.
    const QSizeF pageSize(area.width(), area.height() - footer);
    // This is what breaks the text into pages, so the page count is read after it, with font,
    // styles and text already in place. In the document the pages lie below one another, each
    // pageSize.height() tall.
    text.setPageSize(pageSize);
    const int pages = text.pageCount();

    // Each page once for the writer and, when asked, once as a picture.
    auto drawPage = [&](QPainter &p, int page) {
        // Saved and restored around the text so that the shift below does not reach the footer,
        // which is placed in the coordinates of the page.
        p.save();
        // Moves the wanted page up to the origin. For the second page (page is 1) the document is
        // shifted up by one page height, about 2935 pixels.
        p.translate(0, -page * pageSize.height());
        // The rectangle is in document coordinates, before the shift, and limits drawing to this
        // page's slice; without it the neighbouring pages would be painted too.
        text.drawContents(&p, QRectF(0, page * pageSize.height(), pageSize.width(), pageSize.height()));
        p.restore();
        QFont small(family);
        // Whole-number division gives 37 pixels. The size is given in pixels because this code
        // draws on two kinds of device: a point size would be converted with the picture's own
        // resolution and then shrunk again by the preview's scale.
        small.setPixelSize(9 * kDpi / 72);  // 9 pt on the page
        p.setFont(small);
        p.setPen(QColor(90, 90, 90));
        // The strip starts where the text area ends, and the number is centred at its bottom edge.
        // Pages count from 0 in the code and from 1 on paper, so the first of seven reads "1 / 7".
        p.drawText(QRectF(0, area.height() - footer, area.width(), footer), Qt::AlignHCenter | Qt::AlignBottom,
                   QStringLiteral("%1 / %2").arg(page + 1).arg(pages));
    };
    QPainter painter;
    // begin() is used instead of the painter's constructor because it reports failure, for
    // instance when the PDF cannot be opened for writing. Returning here also skips the preview
    // pictures.
    if (!painter.begin(&pdf)) return false;
    for (int page = 0; page < pages; ++page) {
        // begin() has already supplied the first page, so a new one is asked for only between
        // pages. Calling this for page 0 would leave a blank sheet at the front.
        if (page > 0) pdf.newPage();
        drawPage(painter, page);
    }
    // Ending the painter completes the PDF. The writer object itself stays, because the text
    // layout still refers to it while the pictures are drawn below.
    painter.end();

    if (!previewFolder.isEmpty()) {
        // One third (100 / 300). It maps the layout's 300 dpi coordinates to picture pixels, so
        // the text is not laid out a second time and keeps its line breaks.
        const double scale = double(kPreviewDpi) / kDpi;
        // The whole A4 sheet, 210 x 297 mm at 25.4 mm to the inch, margins included: 827 x 1169
        // pixels.
        const QSize full(qRound(210.0 / 25.4 * kPreviewDpi), qRound(297.0 / 25.4 * kPreviewDpi));
        // About 78.7 pixels. The PDF writer moves the origin inside the margins by itself; a
        // picture does not, so the shift is made by hand below.
        const double margin = kMarginMm / 25.4 * kPreviewDpi;
        for (int page = 0; page < pages; ++page) {
            QImage image(full, QImage::Format_RGB32);
            // A new QImage holds undefined pixels, and drawPage() paints text without a
            // background, so the paper has to be filled in first.
            image.fill(Qt::white);
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.setRenderHint(QPainter::TextAntialiasing);
            // The shift comes before the scaling so that it counts in picture pixels. In the
            // opposite order the margin would be scaled as well and shrink from about 79 to 26
            // pixels.
            p.translate(margin, margin);
            p.scale(scale, scale);
            drawPage(p, page);
            // The painter is ended before the image is saved, so that the drawing is complete and
            // nothing is still using the image.
            p.end();
            // Takes everything before the first dot: "Sonvex_Editor_add-e_RevA.pdf" becomes
            // "Sonvex_Editor_add-e_RevA". A further dot inside a file name would cut the picture's
            // name short there.
            const QString name = QString::fromLatin1(doc.file).section(QLatin1Char('.'), 0, 0);
            // arg() applies to the last literal alone, so a percent sign in the folder's name is
            // left as it is. Pictures from an earlier run are replaced page by page; if a document
            // has become shorter, the old pictures of its former last pages remain.
            image.save(previewFolder + QLatin1Char('/') + name + QStringLiteral("-%1.png").arg(page + 1));
        }
    }
    std::printf("%s: %d page(s)\n", doc.file, pages);
    return true;
}

// ---- the texts ----

const Document kManualEnglish = {
    "Q88000120.pdf",
    "Sonvex Editor - User's Manual",
    "For Sonvex Editor 1.1 as built here",
    {
        QStringLiteral("Sonvex Editor plays and converts high-resolution audio files. It opens PCM files (WAV, BWF and "
                       "RF64 with the extension .wav) and DSD files (DSF and DSDIFF, extensions .dsf and .dff), shows "
                       "their waveform, plays them through the audio device you choose, and exports the whole file "
                       "or a part of it as a new WAV, DSDIFF or DSF file at another rate or word length. It also "
                       "combines two files into one."),
        QStringLiteral("# The main window"),
        QStringLiteral("From top to bottom the window holds: the device and rate choice; the time counter and the "
                       "level meter; the waveform with its in and out points; the SET POINT buttons; the transport "
                       "buttons with OPEN, EXPORT and COMBINE; and the description of the open file."),
        QStringLiteral("| Control | What it does"),
        QStringLiteral("| Audio Device | The output device. Choose it before playing. With no device chosen PLAY "
                       "asks you to select one."),
        QStringLiteral("| Play Frequency | The rate at which the device runs. AUTO follows the rate of the open file; "
                       "a named rate keeps the device at that rate and the file is converted to it while it plays. "
                       "(offline) means the device is not available. Choosing a rate while playing stops playback; "
                       "the cursor stays where playback was."),
        QStringLiteral("| Time counter | Shows the cursor as hours:minutes:seconds.hundredths; while playing it follows "
                       "what you hear. Click it to type a time (see Moving the cursor)."),
        QStringLiteral("| Level meter | The level of the left (upper) and right (lower) channel. The OVER lamps at the "
                       "right light when the signal reaches full scale. Click the meter to put the lamps out."),
        QStringLiteral("| Waveform | The open file's waveform. A click places the cursor (and stops playback). "
                       "The in and out points are the handles at the start and the end of the marked range; drag "
                       "them to change the range."),
        QStringLiteral("| Scroll bar | Under the waveform: moves the view along the file when it is zoomed in."),
        QStringLiteral("| Time zoom - and + | At the right end of the scroll bar: show more or less of the file across "
                       "the view."),
        QStringLiteral("| Level zoom + and - | At the right of the waveform: enlarge or reduce the waveform's height."),
        QStringLiteral("| In Point, Out Point, In-Out | Under the waveform: the in point, the out point and the length "
                       "of the range between them."),
        QStringLiteral("| SET POINT IN / OUT | Move the in or the out point to the cursor. If the new in point lies "
                       "after the out point (or the new out point before the in point), the other point moves too "
                       "and the range keeps its length."),
        QStringLiteral("| Return button (left of STOP) | Plays from the in point."),
        QStringLiteral("| STOP | Stops playback. The cursor stays where playback stopped."),
        QStringLiteral("| PLAY | Plays from the cursor to the out point; it is lit while playing. Pressing it while "
                       "playing changes nothing (it does not pause). With the cursor at or after the out point there "
                       "is nothing to play and the button stays out: click the waveform or press the return button."),
        QStringLiteral("| OPEN | Opens a .wav, .dsf or .dff file (see Opening a file)."),
        QStringLiteral("| EXPORT | Opens the Export File window (see Exporting)."),
        QStringLiteral("| COMBINE | Opens the Combine Files window (see Combining two files)."),
        QStringLiteral("| File Name and the line below it | The open file's name, length, format, sampling rate, word "
                       "length and channels."),
        QStringLiteral("| Picture | At the bottom right: the cover picture stored in the file's tag, if it has one."),
        QStringLiteral("Until a file has been opened, the counter, the transport, SET POINT, EXPORT and the zoom "
                       "buttons are disabled."),
        QStringLiteral("# Choosing the output"),
        QStringLiteral("Choose the output device in Audio Device and the rate in Play Frequency. With AUTO the device "
                       "follows each file you open. A DSD file plays as DSD packed in PCM frames (DoP) on a device that "
                       "passes it (natively at 11.2 MHz and above on the maker's native-DSD device), or converted to "
                       "PCM. When you open a "
                       "DSD file with Play Frequency at AUTO on a device whose DSD support is not known, the program "
                       "asks whether to play it as PCM at a sixteenth of its rate or as DSD; choosing a DSD rate "
                       "yourself does not ask. A device that reports DSD rates of its own and also passes DoP lists "
                       "such a rate twice under the same name; the two entries are one choice and play alike."),
        QStringLiteral("# Opening a file"),
        QStringLiteral("Press OPEN and choose a file, or drop a file on the window. Only .wav, .dsf and .dff files are "
                       "accepted, at 44.1 kHz to 384 kHz (PCM) or 2.8 MHz to 11.2 MHz (DSD). The waveform is drawn "
                       "while the file is read; the in and out points cover the whole file and the cursor is at its "
                       "start. A file with more than two channels first asks which channel or pair of channels to "
                       "use; those channels are opened as a new file."),
        QStringLiteral("# Playing"),
        QStringLiteral("PLAY plays from the cursor to the out point and stops there; the cursor then stays at the "
                       "out point. STOP stops at once. The return button plays from the in point."),
        QStringLiteral("## Keys"),
        QStringLiteral("| Key | What it does"),
        QStringLiteral("| Space, or 0 on the keypad | Play, or stop while playing. Pressed while a button has the focus, "
                       "the program also says PLAY or STOP if the system has a speech engine."),
        QStringLiteral("| . on the keypad | Stop."),
        QStringLiteral("| 1 and 2 on the keypad | Move the cursor 5 seconds back or forward."),
        QStringLiteral("| 1 and 2 | Time zoom out and in."),
        QStringLiteral("| Left and Right arrows | Move the cursor to the previous or next mark stored in the file."),
        QStringLiteral("| F1 and F2 | Set the in point or the out point to the cursor."),
        QStringLiteral("# Moving the cursor"),
        QStringLiteral("Click the waveform, use the keys above, or type a time into the counter: click the counter, "
                       "select its text (Ctrl+A), type the time and press Return. Type hours, minutes and seconds "
                       "separated by colons, with hundredths after a point, for example 00:00:05.00 for five seconds; "
                       "a number without colons counts seconds, so 75 is 1 minute 15 seconds. A time past the end of "
                       "the file puts the cursor at the end. Esc leaves the counter unchanged."),
        QStringLiteral("# In and out points"),
        QStringLiteral("The range between the in and out points is what PLAY plays up to and what EXPORT writes. Set "
                       "the points by dragging their handles in the waveform, with SET POINT IN and OUT, or with F1 "
                       "and F2. In Point, Out Point and In-Out under the waveform show the range."),
        QStringLiteral("# Exporting"),
        QStringLiteral("EXPORT stops playback and opens the Export File window. Its upper part describes the open "
                       "file; in Export To you choose:"),
        QStringLiteral("- **Folder**: where the file is written; Select Folder chooses it."),
        QStringLiteral("- **File Name**: the name of the new file; the extension follows the format. The program "
                       "suggests the open file's name with the rate added."),
        QStringLiteral("- **File Format**: WAV(PCM), DSDIFF(DSD) or DSF(DSD)."),
        QStringLiteral("- **Frequency**: 44.1 kHz to 384 kHz for WAV, 2.8 MHz to 11.2 MHz for DSD."),
        QStringLiteral("- **Quantization Bit**: 16 bit, 24 bit or 32 bit float for WAV; 1 bit for DSD."),
        QStringLiteral("- **Channel**: STEREO, or DUAL MONO for two mono files ending in _01 (left) and _02 (right); a "
                       "mono file gives one mono file."),
        QStringLiteral("- **Apply Short Fade**: a short fade-in and fade-out at the ends of the range, so that it "
                       "starts and ends without a click."),
        QStringLiteral("Press EXPORT in the window to write the range between the in and out points. A progress "
                       "window shows the work, and Abort stops it; a message reports the result. An existing file "
                       "of the same name is replaced only after you confirm it; a blank name, a name holding \"/\", "
                       "a name too long for the system, a name a folder there already has, a folder that does not "
                       "exist or cannot be written to, and "
                       "the open file itself as the destination are refused with a message saying so. PCM becomes DSD "
                       "through a delta-sigma modulator, DSD becomes PCM through decimation filters; a DSD file "
                       "exported to DSD at its own rate keeps its bits unchanged. With Apply Short Fade only the "
                       "faded ends of such an export are modulated anew; its fade-out ends 200 ms before the out "
                       "point, and the rest is silent."),
        QStringLiteral("A DSF export keeps the open file's tags. A DSDIFF export keeps only the title and the "
                       "artist, and only when they are written in Latin-1 characters; a WAV export keeps none."),
        QStringLiteral("# Combining two files"),
        QStringLiteral("COMBINE opens the Combine Files window with the open file as the first file. Choose the "
                       "mode:"),
        QStringLiteral("- **On the time axis**: the second file is appended to the first, one after the other."),
        QStringLiteral("- **Mono to Stereo**: two mono files become the left and right channels of one stereo file."),
        QStringLiteral("Drop each file on its area or choose it with Select; both must have the same format, "
                       "sampling rate, word length and number of channels. The program proposes a file name made of "
                       "the two names; change the folder or the name if you like and press COMBINE. The new file "
                       "must not replace either of the two files. A message reports the result."),
        QStringLiteral("The open file is put in the first area in Mono to Stereo mode too, even a stereo file; "
                       "COMBINE then refuses the pair because the numbers of channels differ, so choose a mono file "
                       "there instead. Changing the mode empties both areas: choose the files again. The proposed "
                       "name stays until you choose a file and is then made from that file and the one chosen last "
                       "for the other area."),
        QStringLiteral("# Menus"),
        QStringLiteral("- **Tools > OVER Indicator**: Holds 2 sec. puts the OVER lamps out two seconds after an over; "
                       "Holds Until Clicked keeps them lit until you click the meter."),
        QStringLiteral("- **Help > Manual**: this manual in English or Japanese. **Help > Ver1.1 what's new**: the "
                       "changes of version 1.1. If no PDF viewer is installed, the program says where the document "
                       "is so that you can open it yourself."),
        QStringLiteral("- **Help > About KAVELO Sonvex Editor** and **Help > Licenses**: the version and the licences "
                       "of the parts the program uses."),
        QStringLiteral("# Settings"),
        QStringLiteral("The program remembers the audio device, the play rate, the export choices (format, rate, word "
                       "length, short fade) and the OVER indicator setting from one run to the next."),
    }};

// Has the same sections in the same order as the English manual, plus a paragraph in the part on
// combining about labels that stay English, so a change to one manual usually belongs in the
// other. Neighbouring literals are joined without anything between them: the Japanese text can be
// broken anywhere, while English pieces need their space at the break. The source has to be
// compiled as UTF-8.
const Document kManualJapanese = {
    "Q88000101.pdf",
    "Sonvex Editor 取扱説明書",
    "このビルドの Sonvex Editor 1.1 について",
    {
        QStringLiteral("Sonvex Editor は、ハイレゾ音源ファイルを再生・変換するソフトウェアです。PCM ファイル "
                       "(WAV、BWF、RF64。拡張子 .wav) と DSD ファイル (DSF、DSDIFF。拡張子 .dsf、.dff) "
                       "を開いて波形を表示し、選んだオーディオデバイスで再生し、ファイル全体またはその一部を、"
                       "別の周波数やビット長の WAV、DSDIFF、DSF ファイルとして書き出します。2 "
                       "つのファイルを 1 つに結合することもできます。"),
        QStringLiteral("# メイン画面"),
        QStringLiteral("画面には上から順に、デバイスと周波数の選択、タイムカウンターとレベルメーター、"
                       "イン点・アウト点のある波形、SET POINT ボタン、再生ボタンと OPEN・EXPORT・COMBINE "
                       "ボタン、開いているファイルの情報があります。"),
        QStringLiteral("| 操作部 | 働き"),
        QStringLiteral("| Audio Device | 出力デバイス。再生の前に選びます。選ばずに PLAY を押すと、選ぶよう求められます。"),
        QStringLiteral("| Play Frequency | デバイスを動かす周波数。AUTO では開いたファイルの周波数に合わせます。"
                       "周波数を指定すると、デバイスはその周波数のままで、ファイルは再生しながら変換されます。"
                       "(offline) はデバイスが使えないことを示します。再生中に周波数を選ぶと再生は止まり、"
                       "カーソルは止まった位置に残ります。"),
        QStringLiteral("| タイムカウンター | カーソル位置を 時:分:秒.1/100秒 で表示します。再生中は聞こえている位置を"
                       "示します。クリックして時間を入力できます (「カーソルの移動」参照)。"),
        QStringLiteral("| レベルメーター | 左 (上) と右 (下) のレベル。右端の OVER ランプはフルスケールに達すると"
                       "点灯します。メーターをクリックするとランプが消えます。"),
        QStringLiteral("| 波形 | 開いたファイルの波形。クリックするとカーソルが移動します (再生中なら停止します)。"
                       "範囲の始めと終わりのハンドルがイン点とアウト点で、ドラッグして範囲を変えられます。"),
        QStringLiteral("| スクロールバー | 波形の下。拡大表示のとき、表示位置を動かします。"),
        QStringLiteral("| 時間ズーム - と + | スクロールバーの右端。表示する時間の幅を広げる・狭めます。"),
        QStringLiteral("| レベルズーム + と - | 波形の右。波形の高さを拡大・縮小します。"),
        QStringLiteral("| In Point、Out Point、In-Out | 波形の下。イン点、アウト点とその間の長さ。"),
        QStringLiteral("| SET POINT IN / OUT | イン点またはアウト点をカーソル位置に移します。新しいイン点がアウト点より"
                       "後ろ (またはアウト点がイン点より前) になるときは、範囲の長さを保ったままもう一方も動きます。"),
        QStringLiteral("| 先頭ボタン (STOP の左) | イン点から再生します。"),
        QStringLiteral("| STOP | 再生を止めます。カーソルは止めた位置に残ります。"),
        QStringLiteral("| PLAY | カーソル位置からアウト点まで再生し、再生中は点灯します。再生中に押しても何も変わりません "
                       "(一時停止はしません)。カーソルがアウト点またはその後ろにあるときは再生するものがなく、"
                       "ボタンは点灯しません。波形をクリックするか先頭ボタンを押してください。"),
        QStringLiteral("| OPEN | .wav、.dsf、.dff ファイルを開きます (「ファイルを開く」参照)。"),
        QStringLiteral("| EXPORT | Export File 画面を開きます (「書き出し」参照)。"),
        QStringLiteral("| COMBINE | Combine Files 画面を開きます (「2 つのファイルの結合」参照)。"),
        QStringLiteral("| File Name とその下の行 | 開いているファイルの名前、長さ、形式、周波数、ビット長、チャンネル数。"),
        QStringLiteral("| 画像 | 右下。ファイルのタグにジャケット画像があれば表示します。"),
        QStringLiteral("ファイルを開くまで、カウンター、再生ボタン、SET POINT、EXPORT、ズームボタンは使えません。"),
        QStringLiteral("# 出力の選択"),
        QStringLiteral("Audio Device で出力デバイスを、Play Frequency で周波数を選びます。AUTO "
                       "ではファイルを開くたびにその周波数に合わせます。DSD ファイルは、DSD を PCM "
                       "フレームに載せて通すデバイスでは DoP で (メーカーのネイティブ DSD 対応デバイスでは "
                       "11.2 MHz 以上をそのまま)、それ以外では PCM に変換して再生します。DSD への対応が分からないデバイスで、Play Frequency が AUTO "
                       "のまま DSD ファイルを開くと、周波数の 16 分の 1 の PCM で再生するか DSD "
                       "で再生するかを尋ねられます。DSD の周波数を自分で選んだときは尋ねられません。自身の DSD "
                       "周波数を持ち、DoP も通すデバイスでは、その周波数が同じ名前で 2 つ並びますが、どちらを"
                       "選んでも同じで、同じように再生されます。"),
        QStringLiteral("# ファイルを開く"),
        QStringLiteral("OPEN を押してファイルを選ぶか、ファイルを画面にドロップします。開けるのは .wav、.dsf、.dff "
                       "ファイルで、周波数は 44.1 kHz から 384 kHz (PCM)、2.8 MHz から 11.2 MHz (DSD) です。"
                       "波形は読み込みながら描かれます。イン点とアウト点はファイル全体を囲み、カーソルは先頭に"
                       "置かれます。3 チャンネル以上のファイルでは、使う 1 チャンネルまたはステレオペアを選ぶと、"
                       "そのチャンネルが新しいファイルとして開かれます。"),
        QStringLiteral("# 再生"),
        QStringLiteral("PLAY でカーソル位置からアウト点まで再生し、そこで止まります。カーソルはアウト点に残ります。"
                       "STOP ですぐに止まります。先頭ボタンでイン点から再生します。"),
        QStringLiteral("## キー操作"),
        QStringLiteral("| キー | 働き"),
        QStringLiteral("| スペース、テンキーの 0 | 再生。再生中なら停止。ボタンにフォーカスがあるときは、"
                       "音声合成が使えれば PLAY または STOP と読み上げます。"),
        QStringLiteral("| テンキーの . | 停止。"),
        QStringLiteral("| テンキーの 1 と 2 | カーソルを 5 秒戻す・進める。"),
        QStringLiteral("| 1 と 2 | 時間ズームの縮小・拡大。"),
        QStringLiteral("| 左右の矢印キー | カーソルをファイル内の前後のマークへ移す。"),
        QStringLiteral("| F1 と F2 | イン点・アウト点をカーソル位置にする。"),
        QStringLiteral("# カーソルの移動"),
        QStringLiteral("波形をクリックするか、上のキーを使うか、カウンターに時間を入力します。カウンターをクリックし、"
                       "文字を選択して (Ctrl+A)、時間を入力して Return を押します。時・分・秒をコロンで区切り、"
                       "1/100 秒はピリオドの後に書きます (5 秒なら 00:00:05.00)。コロンのない数字は秒数で、75 は "
                       "1 分 15 秒です。ファイルの終わりより後の時間を入れると、カーソルは終わりに置かれます。"
                       "Esc で入力を取り消します。"),
        QStringLiteral("# イン点とアウト点"),
        QStringLiteral("イン点とアウト点の間が、PLAY が再生する範囲の終わりと、EXPORT が書き出す範囲です。波形の"
                       "ハンドルのドラッグ、SET POINT の IN と OUT、または F1 と F2 で設定します。範囲は波形の下の "
                       "In Point、Out Point、In-Out に表示されます。"),
        QStringLiteral("# 書き出し"),
        QStringLiteral("EXPORT を押すと再生が止まり、Export File 画面が開きます。上半分は開いているファイルの情報で、"
                       "Export To で次のものを選びます。"),
        QStringLiteral("- **Folder**: 書き出し先。Select Folder で選びます。"),
        QStringLiteral("- **File Name**: 新しいファイルの名前。拡張子は形式で決まります。開いているファイルの名前に"
                       "周波数を付けた名前が提案されます。"),
        QStringLiteral("- **File Format**: WAV(PCM)、DSDIFF(DSD)、DSF(DSD)。"),
        QStringLiteral("- **Frequency**: WAV は 44.1 kHz から 384 kHz、DSD は 2.8 MHz から 11.2 MHz。"),
        QStringLiteral("- **Quantization Bit**: WAV は 16 bit、24 bit、32 bit float、DSD は 1 bit。"),
        QStringLiteral("- **Channel**: STEREO、または _01 (左) と _02 (右) の 2 つのモノラルファイルにする DUAL "
                       "MONO。モノラルのファイルからはモノラルのファイルが 1 つできます。"),
        QStringLiteral("- **Apply Short Fade**: 範囲の両端に短いフェードを付け、始まりと終わりのノイズを防ぎます。"),
        QStringLiteral("画面の EXPORT を押すと、イン点からアウト点までを書き出します。進行状況が表示され、Abort "
                       "で中止できます。結果はメッセージで表示されます。同じ名前のファイルがあるときは、確認して"
                       "から置き換えます。空の名前、「/」を含む名前、長すぎる名前、書き出し先のフォルダーと同じ名前、存在しないフォルダーや書き込め"
                       "ないフォルダー、開いているファイル自身への書き出しは、その理由を示して受け付けません。"
                       "PCM はデルタシグマ変調で DSD に、DSD はデシメーションフィルターで PCM "
                       "に変換されます。DSD ファイルを同じ周波数の DSD として書き出すと、ビットはそのまま保たれます。"
                       "Apply Short Fade を付けたときは、フェードをかける両端だけが変調し直され、フェードアウトは"
                       "アウト点の 200 ms 前で終わり、その後は無音になります。"),
        QStringLiteral("DSF への書き出しでは、開いているファイルのタグが保たれます。DSDIFF への書き出しで保たれる"
                       "のはタイトルとアーティストだけで、それも Latin-1 の文字で書かれているときに限ります。WAV "
                       "への書き出しではタグは保たれません。"),
        QStringLiteral("# 2 つのファイルの結合"),
        QStringLiteral("COMBINE を押すと、開いているファイルを 1 つ目のファイルとして Combine Files "
                       "画面が開きます。モードを選びます。"),
        QStringLiteral("- **On the time axis**: 2 つ目のファイルを 1 つ目の後ろにつなぎます。"),
        QStringLiteral("- **Mono to Stereo**: 2 つのモノラルファイルを、1 つのステレオファイルの左右にします。"),
        QStringLiteral("それぞれのファイルを枠にドロップするか Select で選びます。2 つのファイルは形式、周波数、"
                       "ビット長、チャンネル数が同じでなければなりません。2 つの名前をつないだファイル名が提案"
                       "されます。必要ならフォルダーと名前を変えて COMBINE を押します。元の 2 "
                       "つのファイルを置き換える名前は使えません。結果はメッセージで表示されます。"),
        QStringLiteral("Mono to Stereo モードでも、開いているファイルは、ステレオのファイルであっても 1 "
                       "つ目の枠に入ります。そのまま COMBINE を押すとチャンネル数が違うため結合できないので、"
                       "モノラルのファイルを選び直してください。モードを変えると 2 つの枠は空になるので、"
                       "ファイルを選び直します。提案されたファイル名は、ファイルを選ぶまでそのまま残り、選んだ"
                       "ファイルと、もう一方の枠で最後に選んだファイルの名前から作り直されます。"),
        QStringLiteral("日本語の画面でも、Combine Files 画面の一部、警告のタイトル「Cannot Combine」、"
                       "「The selected file is not monaural.」、進行状況の Abort ボタン、モードを変えた後の 3 "
                       "つの枠の見出しは英語のままです。リストの値 (周波数、AUTO、WAV(PCM)、STEREO、"
                       "チャンネル選択の Channel 1-2 など) も英語のままです。"),
        QStringLiteral("# メニュー"),
        QStringLiteral("- **Tools > OVER Indicator**: Holds 2 sec. では OVER ランプが 2 秒で消え、Holds Until "
                       "Clicked ではメーターをクリックするまで点灯します。"),
        QStringLiteral("- **Help > Manual**: この説明書 (英語・日本語)。**Help > Ver1.1 what's new**: バージョン "
                       "1.1 の変更点。PDF ビューアーがないときは、文書の場所が表示されるので、ほかの方法で"
                       "開いてください。"),
        QStringLiteral("- **Help > About KAVELO Sonvex Editor** と **Help > Licenses**: バージョンと、"
                       "使用しているソフトウェアのライセンス。"),
        QStringLiteral("# 設定"),
        QStringLiteral("オーディオデバイス、再生周波数、書き出しの設定 (形式、周波数、ビット長、ショートフェード)、"
                       "OVER 表示の設定は、次回の起動時にも引き継がれます。"),
    }};

// Repeats in short form what the manual says about combining, files with many channels and the
// OVER lamps. If one of these behaviours changes, the text needs changing here, in the manual and
// in both Japanese documents.
const Document kSupplementEnglish = {
    "Sonvex_Editor_add-e_RevA.pdf",
    "Sonvex Editor Ver1.1 - What's New",
    "Rev. A",
    {
        QStringLiteral("# Combining two files"),
        QStringLiteral("The COMBINE button opens the Combine Files window. On the time axis appends a second file to "
                       "the first; Mono to Stereo makes the left and right channels of one stereo file from two mono "
                       "files. The two files must have the same format, rate, word length and number of channels."),
        QStringLiteral("# Files with more than two channels"),
        QStringLiteral("A file with more than two channels can be opened: choose one channel or a stereo pair, and "
                       "those channels are opened as a new file."),
        QStringLiteral("# OVER indicator"),
        QStringLiteral("Tools > OVER Indicator chooses whether the OVER lamps go out two seconds after an over (Holds "
                       "2 sec.) or stay lit until the meter is clicked (Holds Until Clicked). The choice is "
                       "remembered."),
        QStringLiteral("The manual (Help > Manual) describes every control of the window."),
    }};

// The Japanese counterpart of the supplement above, with the same three sections and the same
// closing pointer to the manual.
const Document kSupplementJapanese = {
    "Sonvex_Editor_add-j_RevA.pdf",
    "Sonvex Editor Ver1.1 追加機能",
    "Rev. A",
    {
        QStringLiteral("# 2 つのファイルの結合"),
        QStringLiteral("COMBINE ボタンで Combine Files 画面が開きます。On the time axis は 2 つ目のファイルを 1 "
                       "つ目の後ろにつなぎ、Mono to Stereo は 2 つのモノラルファイルから 1 "
                       "つのステレオファイルの左右を作ります。2 つのファイルは形式、周波数、ビット長、"
                       "チャンネル数が同じでなければなりません。"),
        QStringLiteral("# 3 チャンネル以上のファイル"),
        QStringLiteral("3 チャンネル以上のファイルを開けるようになりました。1 チャンネルまたはステレオペアを選ぶと、"
                       "そのチャンネルが新しいファイルとして開かれます。"),
        QStringLiteral("# OVER 表示"),
        QStringLiteral("Tools > OVER Indicator で、OVER ランプを 2 秒で消すか (Holds 2 sec.)、メーターをクリック"
                       "するまで点灯させるか (Holds Until Clicked) を選べます。選択は保存されます。"),
        QStringLiteral("画面のすべての操作部は説明書 (Help > Manual) にあります。"),
    }};

}  // namespace

// Finds the fonts, then writes the four documents one after another. The exit status is 0 if all
// PDFs were written and 1 otherwise, so a script can test it.
int main(int argc, char **argv) {
    // Must exist before fonts are loaded or text is laid out. It also takes Qt's own options, such
    // as -platform offscreen, out of argc and argv, which is why the folders are read after it.
    QGuiApplication app(argc, argv);
    // Without an argument the PDFs go into the current folder. A folder that is named has to exist
    // already.
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    // An empty string stands for "no pictures"; write() tests for it.
    const QString preview = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    // Creates missing parent folders too and accepts a folder that already exists.
    if (!preview.isEmpty()) QDir().mkpath(preview);
    // The Japanese texts need a Japanese font; the English ones read better
    // in a Latin sans serif when one is there.
    const int id =
        QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf"));
    // The family name is asked from the loaded font, since the layout selects fonts by family and
    // not by file. A failed load gives the id -1, and value(0) gives an empty string for an empty
    // list, so a missing font does not stop the run: Qt then picks a font itself.
    const QString japanese = id >= 0 ? QFontDatabase::applicationFontFamilies(id).value(0) : QString();
    const int latinId =
        QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    QString latin = latinId >= 0 ? QFontDatabase::applicationFontFamilies(latinId).value(0) : QString();
    // Without the Latin font the English documents use the Japanese one. This has to happen before
    // the table below is used, as the table points at this variable.
    if (latin.isEmpty()) latin = japanese;
    // Adds the bold face to the family loaded above, so that headings and control names use a
    // drawn bold instead of a thickened regular face. Its id is not needed, because the family
    // name is already known.
    if (latinId >= 0)
        QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"));

    // Pairs each document with its font family. The entries hold pointers to the constants and to
    // the two local strings, so the texts are not copied and the strings must stay alive during
    // the loop.
    const struct {
        const Document *doc;
        const QString *family;
    } docs[] = {
        {&kManualEnglish, &latin},
        {&kManualJapanese, &japanese},
        {&kSupplementEnglish, &latin},
        {&kSupplementJapanese, &japanese},
    };
    int failures = 0;
    for (const auto &d : docs) {
        // A failure is reported and counted but does not end the loop, so one PDF that cannot be
        // written does not keep the others from being made.
        if (!write(folder, preview, *d.doc, *d.family)) {
            std::fprintf(stderr, "cannot write %s\n", d.doc->file);
            ++failures;
        }
    }
    // Any number of failures becomes 1, since the count itself is of no use as an exit status; the
    // messages on stderr name the documents concerned.
    return failures ? 1 : 0;
}
