/*
 * Moves a tag between three places: the caller's record, the form's widgets and the confirmed copy
 * taken on OK. Filling goes record to form, filtered by a table of disabled columns for the
 * current tag type; OK goes form to confirmed copy; reading back goes confirmed copy to record, so
 * unconfirmed edits never reach a caller. Load and Paste reuse the filling path with records the
 * editor owns, which gives them the same filtering. The tag type therefore has to be set before
 * the form is filled, because changing it later only enables or disables widgets.
 */
#include "editing/dialogedittag.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <type_traits>

#include "editing/exportrules.h"  // exportIsLatin1
#include "editing/tagtexts.h"
#include "morphex/morphexapi.h"
#include "ui_dialogedittag.h"

namespace {

// The unversioned name: the editor takes whatever build of the library
// sits beside the program.
const char *const kTagLibraryName = "libmorphex.so";

const char *const kNoPhoto = ":/resources2/parts/NoPhoto.png";

// Empty means that no override is set and the folder of the program is used.
QString sTagLibraryPathOverride;

// These values index both sTagDisableTable and mColumnWidgets, so they must stay in step with the
// table's columns. 12 and 17 have no name here because no widget belongs to them.
enum tTagColumn : int {
    kColTrack = 0,
    kColTitle = 1,
    kColAlbum = 2,
    kColArtist = 3,
    kColGenre = 4,
    kColMonth = 5,
    kColDay = 6,
    kColYear = 7,
    kColHour = 8,
    kColMinute = 9,
    kColSecond = 10,
    kColFrame = 11,
    kColDateLabel = 13,
    kColStartTcLabel = 14,
    kColComment = 15,
    kColAlbumArt = 16,
};

// The item of a box for a value, or no selection when the box has none.
void selectItem(QComboBox *box, int index) { box->setCurrentIndex(index >= 0 && index < box->count() ? index : -1); }

// A field's text read as a decimal integer; 0 when it is not one.
int fieldNumber(const QLineEdit *field) {
    // Base 10 is fixed so that a leading zero does not switch to octal: "07" gives 7. Text such as
    // "3/12", an empty field or a number too large for int gives 0.
    bool ok = false;
    const int v = field->text().trimmed().toInt(&ok, 10);
    return ok ? v : 0;
}

}  // namespace

// The rows follow the values of tEnumTagType and the columns those of tTagColumn; reordering
// either enum without the table would enable the wrong fields. For example, row 2 (DSDIFF) has 0
// at columns 1 and 3 and at 8 to 11, so title, artist and the four time boxes stay editable, while
// the 1 at column 2 locks the album.
const uint8_t DialogEditTag::sTagDisableTable[kTagTypeCount][kTagColumnCount] = {
    {1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1},  // WAV export
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0},  // FLAC
    {1, 0, 1, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1},  // DSDIFF
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0},  // DSF
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 1, 1},  // WSD
};

// The lambda is needed because QFileDialog::getOpenFileName has further default parameters, so its
// own address does not match the four-parameter pointer type.
DialogEditTag::tOpenFileNameFunc DialogEditTag::sGetOpenFileName = [](QWidget *parent, const QString &caption,
                                                                      const QString &dir, const QString &filter) {
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
};

DialogEditTag::tCurrentDateTimeFunc DialogEditTag::sCurrentDateTime = [] { return QDateTime::currentDateTime(); };

void DialogEditTag::setLibraryPath(const QString &path) { sTagLibraryPathOverride = path; }

QString DialogEditTag::libraryPath() {
    if (!sTagLibraryPathOverride.isEmpty()) return sTagLibraryPathOverride;
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(kTagLibraryName);
}

// The record's text pointers are aimed into the vectors, which are sized once here. Resizing a
// vector afterwards could leave its pointer dangling, and a member-wise copy of the struct would
// point at the source's buffers, so neither may be done.
DialogEditTag::tOwnedTagRecord::tOwnedTagRecord()
    : title(kTagTextUnits, 0),
      artist(kTagTextUnits, 0),
      album(kTagTextUnits, 0),
      genre(kTagTextUnits, 0),
      picturePath(kTagTextUnits, 0),
      comment(kTagCommentUnits, 0) {
    info.title = title.data();
    info.artist = artist.data();
    info.album = album.data();
    info.genre = genre.data();
    info.picturePath = picturePath.data();
    info.comment = comment.data();
}

DialogEditTag::DialogEditTag(QWidget *parent) : QDialog(parent), ui(new Ui::DialogEditTag) {
    // setupUi also connects the on_<object>_<signal> slots by name; renaming a button in the form
    // or its slot here drops the connection without a compile error.
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setupGenreBox();

    // Each list holds the widgets that are enabled and disabled together for one column. Columns
    // without an entry, such as the start time code label, keep an empty list and are passed over
    // by the loop in setTagType.
    mColumnWidgets[kColTrack] = {ui->labelNo, ui->lineEditTrack, ui->labelSlash_track, ui->lineEditTotalTrack};
    mColumnWidgets[kColTitle] = {ui->labelTitle, ui->lineEditTitle};
    mColumnWidgets[kColAlbum] = {ui->labelAlbum, ui->lineEditAlbum};
    mColumnWidgets[kColArtist] = {ui->labelArtist, ui->lineEditArtist};
    mColumnWidgets[kColGenre] = {ui->labelGenre, ui->comboBoxGenre};
    mColumnWidgets[kColMonth] = {ui->comboBox_Month, ui->labelSlash, ui->labelSlash2};
    mColumnWidgets[kColDay] = {ui->comboBox_Day};
    mColumnWidgets[kColYear] = {ui->lineEditYear};
    mColumnWidgets[kColHour] = {ui->comboBox_Hour};
    mColumnWidgets[kColMinute] = {ui->comboBoxMin, ui->labelColon};
    mColumnWidgets[kColSecond] = {ui->comboBoxSec, ui->labelColon_2};
    mColumnWidgets[kColFrame] = {ui->comboBoxFrm, ui->labelSemiColon};
    mColumnWidgets[kColDateLabel] = {ui->labelDateTime};
    mColumnWidgets[kColComment] = {ui->labelComment, ui->lineEditComment};
    mColumnWidgets[kColAlbumArt] = {ui->labelJacket, ui->labelPhoto, ui->pushButtonPhoto};

    // The pointer may be null when the library cannot be bound. Only Load Tag Data needs it and
    // checks it there, so the rest of the editor works without the library.
    mId3tagInformation = morphexBinding(libraryPath()).id3tagInformation;

    // If the platform reports no pictures folder, value(0) is an empty string and the QDir stands
    // for the current folder.
    mAlbumArtDir = QDir(QStandardPaths::standardLocations(QStandardPaths::PicturesLocation).value(0));

    // The picture of a loaded tag is written by the library under a name
    // that others could guess; in a folder of our own (mode 0700) nobody
    // else can put a file or a link there first, or read the picture.
    mPictureDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/sonvexEditor_tag.XXXXXX"));
    // When the folder could not be created the template stays empty, and loads then run without a
    // picture path.
    if (mPictureDir->isValid()) {
        // The name must end in exactly six placeholder characters, since nextLoadedPicturePath
        // overwrites the last six with its counter.
        mPictureTemplate = mPictureDir->path() + QStringLiteral("/sonvexEditor_loadedTag.XXXXXX");
        // A path that does not fit the record is left empty: the library then
        // reads the texts of a tag but writes no picture.
        if (tagTextFits(mPictureTemplate, kTagTextUnits))
            tagTextToBuffer(mPictureTemplate, mLoadRecord.info.picturePath, kTagTextUnits);
        else
            mPictureTemplate.clear();
    }

    showNoPhoto();
    // Has to come after the column lists are filled, otherwise no widget would be enabled or
    // disabled.
    setTagType(kTagTypeWav);
}

DialogEditTag::~DialogEditTag() { delete ui; }

bool DialogEditTag::checkLatinCharacter(const QString &text) { return exportIsLatin1(text); }

// The box and mGenreList hold the same entries in the same order, so an index into one is valid
// for the other; setID3tagInfo and accept rely on this.
void DialogEditTag::setupGenreBox() {
    mGenreList = tagGenreList();
    ui->comboBoxGenre->clear();
    ui->comboBoxGenre->addItems(mGenreList);
    ui->comboBoxGenre->setCurrentIndex(-1);
}

// The "nothing set" values are the default initialisers of tConfirmedTag. The form is not touched.
void DialogEditTag::initTemporaryID3tagInfo() { mConfirmed = tConfirmedTag(); }

// Entry 0 of the list is the empty one, hence the shift by one: a name at list position 5 gives 4.
// Add 1 before using the result as an index of the box itself.
int DialogEditTag::getGenreUiIndexFromGenreNumber(int number) {
    const QString name = tagGenreNameOfNumber(number);
    if (name.isEmpty()) return -1;
    const int at = mGenreList.indexOf(name);
    return at > 0 ? at - 1 : -1;
}

// Neither index is checked here; setTagType keeps mTagType within the table's rows, and callers
// pass a tTagColumn value or a loop index below kTagColumnCount.
bool DialogEditTag::disabled(int column) const { return sTagDisableTable[mTagType][column] != 0; }

void DialogEditTag::setTagType(tEnumTagType type) {
    // Stored before the loop because disabled() reads mTagType.
    mTagType = type >= kTagTypeWav && type <= kTagTypeWsd ? type : kTagTypeWav;
    for (int column = 0; column < kTagColumnCount; ++column)
        for (QWidget *w : mColumnWidgets[column]) w->setEnabled(!disabled(column));
    // This label is shown or hidden rather than greyed, so it is handled apart from the column
    // lists. raise() puts it above sibling widgets that overlap it.
    if (disabled(kColStartTcLabel)) {
        ui->labelTC->hide();
    } else {
        ui->labelTC->show();
        ui->labelTC->raise();
    }
    // Hour and minute are editable in every row of the table, so the clock button has something to
    // fill under each type.
    ui->pushButtonGetTime->setEnabled(true);
}

void DialogEditTag::showNoPhoto() { ui->labelPhoto->setPixmap(QPixmap(QString::fromLatin1(kNoPhoto))); }

void DialogEditTag::showPicture(const QString &path) {
    // A file that is no picture leaves the label empty.
    ui->labelPhoto->setPixmap(QPixmap(path));
}

void DialogEditTag::setID3tagInfo(tID3tagInfo *info) {
    if (!info) return;
    // Reads one text for its column, with `units` as the capacity of that buffer: the comment has
    // its own size, and passing the wrong one could read past the end or cut the text.
    const auto text = [&](int column, const wchar16 *buffer, int units, QLineEdit *field) {
        QString s = disabled(column) ? QString() : tagTextFromBuffer(buffer, units);
        if (mTagType == kTagTypeDsdiff && (column == kColTitle || column == kColArtist) && !checkLatinCharacter(s))
            s.clear();
        field->setText(s);
    };
    text(kColAlbum, info->album, kTagTextUnits, ui->lineEditAlbum);
    text(kColComment, info->comment, kTagCommentUnits, ui->lineEditComment);
    text(kColTitle, info->title, kTagTextUnits, ui->lineEditTitle);
    text(kColArtist, info->artist, kTagTextUnits, ui->lineEditArtist);

    // A negative year means none is set, like the initial -1 of the confirmed tag.
    if (info->year < 0 || disabled(kColYear))
        ui->lineEditYear->clear();
    else
        ui->lineEditYear->setText(QString::number(info->year));

    // Month and day count from 1 in the record but from 0 in the boxes: month 12 selects item 11,
    // and month 0 (not set) becomes -1, no selection. Hour, minute, second and frame are used as
    // the index directly, with -1 for not set.
    selectItem(ui->comboBox_Month, disabled(kColMonth) ? -1 : info->month - 1);
    selectItem(ui->comboBox_Day, disabled(kColDay) ? -1 : info->day - 1);
    selectItem(ui->comboBox_Hour, disabled(kColHour) ? -1 : info->hour);
    selectItem(ui->comboBoxMin, disabled(kColMinute) ? -1 : info->minute);
    selectItem(ui->comboBoxSec, disabled(kColSecond) ? -1 : info->second);
    selectItem(ui->comboBoxFrm, disabled(kColFrame) ? -1 : info->frame);

    // The form keeps path and flag in members because the label holds only the pixels; accept
    // takes the picture from these members.
    if (!info->hasPicture || disabled(kColAlbumArt)) {
        showNoPhoto();
        mPicturePath.clear();
        mHasPicture = false;
    } else {
        mPicturePath = tagTextFromBuffer(info->picturePath, kTagTextUnits);
        mHasPicture = true;
        showPicture(mPicturePath);
    }

    const int genre = mGenreList.indexOf(tagTextFromBuffer(info->genre, kTagTextUnits));
    if (genre >= 0) ui->comboBoxGenre->setCurrentIndex(genre);
}

// The record must bring its own text buffers with at least the capacities passed below. With null,
// nothing is copied and only the confirmed picture flag is returned.
bool DialogEditTag::getEditedTagInfo(tID3tagInfo *info) {
    if (!info) return mConfirmed.hasPicture;
    info->trackNo = mConfirmed.trackNo;
    info->totalTracks = mConfirmed.totalTracks;
    info->year = mConfirmed.year;
    info->month = mConfirmed.month;
    info->day = mConfirmed.day;
    info->hour = mConfirmed.hour;
    info->minute = mConfirmed.minute;
    info->second = mConfirmed.second;
    info->frame = mConfirmed.frame;
    tagTextToBuffer(mConfirmed.title, info->title, kTagTextUnits);
    tagTextToBuffer(mConfirmed.album, info->album, kTagTextUnits);
    tagTextToBuffer(mConfirmed.artist, info->artist, kTagTextUnits);
    tagTextToBuffer(mConfirmed.genre, info->genre, kTagTextUnits);
    tagTextToBuffer(mConfirmed.comment, info->comment, kTagCommentUnits);
    // A cut path would name another file, or none.
    const bool pathFits = tagTextFits(mConfirmed.picturePath, kTagTextUnits);
    tagTextToBuffer(pathFits ? mConfirmed.picturePath : QString(), info->picturePath, kTagTextUnits);
    // The flag follows the path that was really written, so a record never claims a picture whose
    // path was dropped.
    info->hasPicture = mConfirmed.hasPicture && pathFits ? 1 : 0;
    return info->hasPicture != 0;
}

void DialogEditTag::accept() {
    if (mTagType == kTagTypeDsdiff && !checkLatinCharacter(ui->lineEditTitle->text())) {
        QMessageBox::warning(this, tr("Warning"), tr("Latin Characters are only supported in the DSDIFF file."));
        return;
    }

    // The form is gathered into a local copy and stored in one step.
    tConfirmedTag c;
    c.trackNo = fieldNumber(ui->lineEditTrack);
    c.totalTracks = fieldNumber(ui->lineEditTotalTrack);
    c.year = fieldNumber(ui->lineEditYear);
    c.title = ui->lineEditTitle->text();
    c.album = ui->lineEditAlbum->text();
    c.artist = ui->lineEditArtist->text();
    c.comment = ui->lineEditComment->text();
    const int genre = ui->comboBoxGenre->currentIndex();
    // Both no selection (-1) and the empty entry (0) give an empty genre text.
    c.genre = genre > 0 ? mGenreList.value(genre) : QString();
    // The reverse of the mapping in setID3tagInfo: no selection (-1) becomes month or day 0, while
    // the time boxes keep -1 as their "not set" value.
    c.month = ui->comboBox_Month->currentIndex() + 1;
    c.day = ui->comboBox_Day->currentIndex() + 1;
    c.hour = ui->comboBox_Hour->currentIndex();
    c.minute = ui->comboBoxMin->currentIndex();
    c.second = ui->comboBoxSec->currentIndex();
    c.frame = ui->comboBoxFrm->currentIndex();
    c.picturePath = mPicturePath;
    c.hasPicture = mHasPicture;
    mConfirmed = c;

    // Must follow the assignment to mConfirmed, since receivers call getEditedTagInfo in response
    // and would otherwise copy the previous tag.
    emit id3paramsConfirmed();
    QDialog::accept();
}

QString DialogEditTag::nextLoadedPicturePath() {
    if (mPictureTemplate.isEmpty()) return QString();
    ++mLoadCount;
    QString path = mPictureTemplate;
    // Writes the counter, zero-padded to six digits, over the placeholder: the first load ends in
    // "000001", the twelfth in "000012". The length stays that of the template, which was checked
    // against the buffer's capacity in the constructor, up to 999999 loads.
    path.replace(path.size() - 6, 6, QStringLiteral("%1").arg(mLoadCount, 6, 10, QLatin1Char('0')));
    return path;
}

void DialogEditTag::on_pushButtonLoad_clicked() {
    // Done before the library check and the dialog, so even a cancelled load resets the load
    // record; the form keeps its content in that case.
    gInitTagInfo(&mLoadRecord.info);
    if (!mId3tagInformation) {
        QMessageBox::warning(this, tr("Warning"), tr("The conversion library could not be loaded."));
        return;
    }
    const QString path =
        sGetOpenFileName(this, tr("Please Select the Audio file to load tag data"), QDir::currentPath(),
                         tr("Supported files (*.wav *.dsf *.dff);;All files (*.*)"));
    if (path.isEmpty()) return;

    // This changes the current folder of the whole process, not just of this dialog. The next load
    // starts there, and so does other code that resolves relative paths or asks for the current
    // folder.
    QDir::setCurrent(QFileInfo(path).absolutePath());
    // Each load writes its picture to a file of its own: the confirmed tag,
    // the copied tag and the owner's record may still name an earlier one.
    tagTextToBuffer(nextLoadedPicturePath(), mLoadRecord.info.picturePath, kTagTextUnits);
    (void)mId3tagInformation(kId3tagLoad, kAudioFileByExtension, reinterpret_cast<const wchar16 *>(path.utf16()),
                             &mLoadRecord.info);
    // Goes through the normal filling, so fields the current tag type does not allow are left out
    // of what was loaded.
    setID3tagInfo(&mLoadRecord.info);
}

void DialogEditTag::on_pushButtonPhoto_clicked() {
    const QString path = sGetOpenFileName(this, tr("Please select the album art file"), mAlbumArtDir.path(),
                                          tr("Supported files (*.jpg *.jpeg *.png) ;;All files (*.*)"));
    if (path.isEmpty()) return;
    // Remembered even if the path is refused below, so the next dialog opens in the same folder.
    mAlbumArtDir = QFileInfo(path).absoluteDir();
    // The tag record keeps the path in a buffer of fixed size; a cut path
    // would name another file.
    if (!tagTextFits(path, kTagTextUnits)) {
        QMessageBox::warning(this, tr("Warning"), tr("The path of the album art file is too long."));
        return;
    }
    // Reached only with a path that fits; a cancelled or refused choice keeps the previous
    // picture.
    showPicture(path);
    mPicturePath = path;
    mHasPicture = true;
}

void DialogEditTag::on_pushButtonGetTime_clicked() {
    // The clock is read once, so date and time belong to the same moment even around midnight.
    const QDateTime now = sCurrentDateTime();
    const QDate date = now.date();
    const QTime time = now.time();
    if (disabled(kColYear))
        ui->lineEditYear->clear();
    else
        ui->lineEditYear->setText(QString::number(date.year()));
    selectItem(ui->comboBox_Month, disabled(kColMonth) ? -1 : date.month() - 1);
    selectItem(ui->comboBox_Day, disabled(kColDay) ? -1 : date.day() - 1);
    selectItem(ui->comboBox_Hour, disabled(kColHour) ? -1 : time.hour());
    selectItem(ui->comboBoxMin, disabled(kColMinute) ? -1 : time.minute());
    selectItem(ui->comboBoxSec, disabled(kColSecond) ? -1 : time.second());
    // The clock gives no frame count, so the frame starts at item 0.
    selectItem(ui->comboBoxFrm, disabled(kColFrame) ? -1 : 0);
}

void DialogEditTag::on_pushButtonReset_clicked() {
    for (QLineEdit *field :
         {ui->lineEditTitle, ui->lineEditAlbum, ui->lineEditArtist, ui->lineEditComment, ui->lineEditYear})
        field->clear();
    // Confirming the form with these boxes cleared gives month and day 0 and time values of -1,
    // the same "not set" values as an initial tag.
    for (QComboBox *box : {ui->comboBoxGenre, ui->comboBox_Month, ui->comboBox_Day, ui->comboBox_Hour, ui->comboBoxMin,
                           ui->comboBoxSec, ui->comboBoxFrm})
        box->setCurrentIndex(-1);
    showNoPhoto();
    mHasPicture = false;
}

// Takes the tag of the last OK, not what is currently typed in the form.
void DialogEditTag::on_pushButtonCopy_clicked() { getEditedTagInfo(&mCopyRecord.info); }

// The tag type at the time of pasting decides what appears: a tag copied under FLAC and pasted
// under DSDIFF comes back without its album.
void DialogEditTag::on_pushButtonPaste_clicked() { setID3tagInfo(&mCopyRecord.info); }
