/*
 * Turns a record set into a sheet and writes the sheet in one of three forms. Process fills XLS as
 * the layout asks and then calls SaveToStream, where TExcelOutput writes a workbook, TTextOutput
 * fixed-width text and THTMLOutput a page with a folder of pictures. The workbook goes through
 * TXlsxWriter: Write runs once, and the Close after it reports the errors of the actual saving.
 * Rows and columns count from 1 in XLS and from 0 in libxlsxwriter; the writer converts them.
 */
#include "Report/Output/ExcelOutput.h"

#include "Common/xColor.h"
#include "Common/xFileUtil.h"
#include "Converter/Core/Window/Stores/MemData.h"
#include "Converter/Core/cmTask.h"
#include "Platform/AtomicFile.h"
#include "Platform/GetText.h"
#include "Platform/RunFolder.h"
#include "Report/ReportProp.h"
#include "Report/ReportTask.h"

#include <QBuffer>
#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QImage>
#include <QStringEncoder>
#include <QUrl>
#include <cerrno>
#include <cmath>
#include <map>
#include <optional>
#include <xlsxwriter.h>

namespace {

bool sameName(const QString &A, const char *B)
{
    return A.compare(QLatin1String(B), Qt::CaseInsensitive) == 0;
}

EInOutError writeError(const QString &What)
{
    return EInOutError(("Can not write the report: " + What).toStdString());
}

void writeAllTo(QIODevice &Stream, const QByteArray &Bytes)
{
    if (Stream.write(Bytes) != Bytes.size())
        throw writeError(Stream.errorString());
}

qint64 steadyMs()
{
    static QElapsedTimer timer;
    if (!timer.isValid())
        timer.start();
    return timer.elapsed();
}

} // namespace

// --- Building the sheet

QString TExcelOutput::FindNameField(const TMemData *Qr) const
{
    // The order is a preference: with both in the report, FileName becomes the name column and
    // FilePath stays an ordinary one. The field must exist in the data as well as in the layout,
    // so a result that is not empty can be looked up without a further test.
    for (const char *name : {"FileName", "FilePath"})
        if (Qr->FindField(QLatin1String(name)) && HasColumn(QLatin1String(name)))
            return QLatin1String(name);
    return QString();
}

bool TExcelOutput::HasColumn(const QString &ColName) const
{
    return FLayout->Find(ColName) != nullptr;
}

// Re-encodes a picture that Qt can read as PNG, the one format kept in the sheet. An empty or
// undecodable value leaves the cell without a picture and is no error.
void TExcelOutput::AddImage(int Col, int Row, QPoint CellSize, const TMemField &Field)
{
    const QByteArray blob = Field.AsBytes();
    QImage image;
    if (blob.isEmpty() || !image.loadFromData(blob) || image.width() <= 0 || image.height() <= 0)
        return;
    TSheetPicture pic;
    QBuffer png(&pic.Png);
    png.open(QIODevice::WriteOnly);
    if (!image.save(&png, "PNG"))
        return;
    pic.Row = Row;
    pic.Col = Col;
    pic.ImageSize = image.size();
    pic.CellSize = QSize(CellSize.x(), CellSize.y());
    // Field name and sheet row keep the names of a report apart, which the HTML writer needs
    // because it uses them as file names: a field "Thumbnail" on row 2 gives "Thumbnail_2".
    pic.Name = Field.FieldName() + u'_' + QString::number(Row);
    XLS.AddPicture(std::move(pic));
}

void TExcelOutput::Process(QIODevice &Stream, TReportProperties *Report, TReportStyle *, TMemData *Qr,
                           const TReportSourceData &Original)
{
    using namespace sheetformats;
    XLS = TReportSheet();
    // Set before FindNameField and HasColumn are called, because both read it.
    FLayout = Report->Layout();
    const QString nameField = FindNameField(Qr);
    const bool hasName = !nameField.isEmpty();
    const bool linkFlag =
        hasName && Qr->FindField(QStringLiteral("path")) && Qr->FindField(QStringLiteral("name"));
    FDefCellSize = QPoint(63, 17);

    const PReportColumn thumbCol = FLayout->Find(QStringLiteral("thumbnail"));
    const bool hasIcon = HasColumn(QStringLiteral("fileicon"));
    int thumbSize = 0;
    if (thumbCol) {
        // The picture cell's side in pixels: a column width of 96 gives 98. The row height and,
        // through FDefCellSize, the width of column 1 follow from it.
        thumbSize = TReportLayout::ColWidth(*thumbCol) + 2;
        FDefCellSize.setX(thumbSize);
    } else if (hasIcon) {
        FDefCellSize.setX(18);
    }
    // Icons take column 1 and push the rest one to the right. Without a name column the first
    // further column starts here instead.
    const int nameCol = hasIcon ? 2 : 1;

    // The columns after the name column, in layout order.
    std::vector<PReportColumn> further;
    for (const auto &col : *FLayout)
        if (!sameName(col->Name, "fileicon") &&
            (!hasName || col->Name.compare(nameField, Qt::CaseInsensitive) != 0))
            further.push_back(col.get());
    const int columnCount = int(further.size()) + (hasName ? 1 : 0);
    // Their fields and definitions, found once.
    std::vector<std::pair<TMemField *, const TReportColumnDefinition *>> furtherFields;
    for (PReportColumn col : further)
        furtherFields.emplace_back(Qr->FindField(col->Name), col->FindColumnDefinition());

    // Title row: the captions as the layout keeps them.
    int sheetCol = nameCol;
    if (hasName)
        XLS.SetText(1, sheetCol++, QStringLiteral("File name"));
    for (PReportColumn col : further)
        XLS.SetText(1, sheetCol++, col->Caption);

    TMemField *const isFolderField = Qr->FindField(QStringLiteral("is_folder"));
    TMemField *const levelField = Qr->FindField(QStringLiteral("level"));
    TMemField *const hiddenName = Qr->FindField(QStringLiteral("name"));
    TMemField *const hiddenPath = Qr->FindField(QStringLiteral("path"));
    // Not null when hasName is set, since FindNameField only names fields that Qr has. The other
    // fields here may be missing, so they are tested before use.
    TMemField *const nameSource = hasName ? Qr->FindField(nameField) : nullptr;
    TMemField *const thumbField = Qr->FindField(QStringLiteral("Thumbnail"));
    TMemField *const iconField = Qr->FindField(QStringLiteral("FileIcon"));
    TMemField *const qrPath = Qr->FindField(QStringLiteral("FilePath"));
    TMemData *const original = Original.Table;
    TMemField *const originalPath = original ? original->FindField(QStringLiteral("FilePath")) : nullptr;
    const TReportViewProperties view = FLayout->ViewProperties;
    // The copy's record count when the source gave none; nothing to divide by in an empty report.
    const int total = RecordCount > 0 ? RecordCount : Qr->RecordCount();
    if (!Clock)
        Clock = steadyMs;
    qint64 lastMessages = Clock();
    bool cancel = false;

    int row = 2;
    for (Qr->First(); !Qr->Eof(); Qr->Next(), ++row) {
        if (OnProgress && total > 0) {
            // The record being written is number row - 1: at row 51 in a report of 200 records
            // this is 50 * 100 / 200 = 25 percent.
            OnProgress(nullptr, int(MulDiv64(row - 1, 100, total)), cancel);
            // The task drops a cancelled report; no need to finish the sheet.
            if (cancel)
                break;
            if (Clock() - lastMessages > 100) {
                if (QCoreApplication::instance())
                    QCoreApplication::processEvents();
                lastMessages = Clock();
            }
        }
        // Display handlers that read the original see the same file; the copy keeps its order.
        if (originalPath && qrPath) {
            const Variant path = qrPath->Value();
            // The cheap way comes first: the same record number holding the same path. The number
            // is compared with the count before StoredValue is asked for it, and a table in
            // another order falls back to a search by path.
            if (Qr->RecNo() <= original->RecordCount() && originalPath->StoredValue(Qr->RecNo()) == path)
                original->SetRecNo(Qr->RecNo());
            else
                original->Locate(QStringLiteral("FilePath"), path);
        }
        const bool folder = isFolderField && !isFolderField->IsNull() && isFolderField->AsInteger() == 1;
        const int level = levelField && !levelField->IsNull() ? levelField->AsInteger() : 0;
        const bool thumbRow = thumbCol && thumbField && !thumbField->IsNull();

        if (hasName) {
            // A name shows every character it has, on one line.
            QString text =
                (folder && view.testFlag(rstFullFolderName)) || (!folder && view.testFlag(rstFullFileName))
                    ? VisibleControls(nameSource->DisplayText(), false)
                : hiddenName ? VisibleControls(hiddenName->DisplayText(), false)
                             : QString();
            // With full file names a file gets four spaces. Without that option files and folders
            // are indented by level instead, four spaces for each: level 2 gives eight, and a
            // negative level none.
            if (!folder && view.testFlag(rstFullFileName))
                text = QStringLiteral("    ") + text;
            else if (!view.testFlag(rstFullFileName))
                text = QStringLiteral("    ").repeated(std::max(level, 0)) + text;
            XLS.SetText(row, nameCol, text);
            if (linkFlag) {
                // Nothing is put between the two, so the path must end in its separator. linkFlag
                // vouches for both fields.
                const QString target = hiddenPath->DisplayText() + hiddenName->DisplayText();
                XLS.SetLink(row, nameCol, target);
            }
            if (folder)
                XLS.SetFormat(row, nameCol, Bold());
        }
        if (hasIcon && iconField && (!thumbCol || !thumbRow))
            AddImage(1, row, FDefCellSize, *iconField);
        // Formats the whole row first, empty cells included; the cells filled below then set their
        // own format where they need another.
        if (thumbRow)
            for (int col = nameCol; col <= nameCol + columnCount - 1; ++col)
                XLS.SetFormat(row, col, Top());

        sheetCol = nameCol + (hasName ? 1 : 0);
        for (size_t i = 0; i < further.size(); ++i) {
            const PReportColumn col = further[i];
            // Advanced before the tests below can skip the cell, so a null value leaves a gap and
            // does not shift the columns after it.
            const int at = sheetCol++;
            if (thumbRow && col == thumbCol) {
                AddImage(at, row, QPoint(thumbSize, thumbSize), *thumbField);
                // In twips, 15 to a pixel at 96 dpi: 98 pixels give 1470, which is 73.5 points.
                XLS.SetRowHeight(row, thumbSize * 15);
                continue;
            }
            const auto [field, def] = furtherFields[i];
            if (!field || field->IsNull())
                continue;
            // The continue statements go on to the next column. Types that break out are handled
            // below the switch, where a blob matches no branch and its cell stays empty.
            switch (field->DataType()) {
            case ftDateTime: {
                XLS.SetDate(row, at, field->AsDateTime(),
                            sameName(col->Name, "duration") ? KDurationFormat : KDateTimeFormat);
                XLS.Cell(row, at).Format.VAlign = thumbRow ? svaCenter : svaTop;
                continue;
            }
            case ftBoolean:
                XLS.SetText(row, at,
                            field->AsBoolean() ? _(QStringLiteral("True")) : _(QStringLiteral("False")));
                continue;
            default:
                break;
            }
            const bool numeric = field->DataType() == ftInteger || field->DataType() == ftLargeint ||
                                 field->DataType() == ftFloat;
            // A logical value may be stored as a number; here -1 shows as True and 0 as False.
            if (def && def->FieldType == QLatin1String("boolean") && numeric) {
                XLS.SetText(row, at,
                            field->Value().toDouble() < 0 ? _(QStringLiteral("True"))
                                                          : _(QStringLiteral("False")));
            } else if (field->DataType() == ftString || field->DataType() == ftWideString) {
                XLS.SetText(row, at, ReportFieldText(*field));
                // Counted on the text the cell holds now. Each line gets 300 twips (15 points), so
                // three lines need 900; a larger height that the row already has is kept, since an
                // earlier cell may have asked for it.
                const int lines = LineCount(XLS.Cell(row, at).Text);
                if (lines > 1)
                    XLS.SetRowHeight(row, std::max(XLS.RowHeight(row), 300 * lines));
                XLS.SetFormat(row, at, Wrap());
            } else if (numeric) {
                XLS.SetNumber(row, at, field->Value().toDouble());
                if (field->DataType() != ftFloat)
                    XLS.SetFormat(row, at, thumbRow ? TopNumber() : Number());
            }
        }
    }

    const int lastCol = std::max(XLS.LastCol(), nameCol + columnCount - 1);
    // From pixels to characters, 36/256 for each: 98 pixels give about 13.8. Autofitting starts at
    // nameCol, so it leaves a separate icon column alone.
    if (hasIcon || thumbCol)
        XLS.SetColWidth(1, FDefCellSize.x() * 36 / 256.0);
    for (int col = 1; col <= lastCol; ++col)
        XLS.SetFormat(1, col, Title());
    XLS.AutofitColumns(nameCol, lastCol);
    // Done after the autofit, which covers this column too and would otherwise have the last word
    // on its width. The counter moves with each further column, in the order used for the cells.
    if (thumbCol) {
        int at = nameCol + (hasName ? 1 : 0);
        for (PReportColumn col : further) {
            if (col == thumbCol)
                XLS.SetColWidth(at, TReportLayout::ColWidth(*thumbCol) * 36 / 256.0);
            ++at;
        }
    }
    SaveToStream(Stream);
}

// --- XLSX

namespace {

QByteArray utf8(const QString &Text)
{
    return Text.toUtf8();
}

// Owns the workbook from the constructor to Close. Sheet and formats belong to the workbook and
// die with it, so FSheet and the pointers in FFormats and FColumnFormats must not be used after
// Close.
class TXlsxWriter
{
public:
    explicit TXlsxWriter(const QString &FileName)
    {
        static QByteArray tmpdir;
        tmpdir = QFile::encodeName(RunFolderPath());
        lxw_workbook_options options{};
        options.tmpdir = tmpdir.data();
        // Rows go out in order: each is written once complete instead of kept in memory.
        options.constant_memory = LXW_TRUE;
        FName = QFile::encodeName(FileName);
        FBook = workbook_new_opt(FName.constData(), &options);
        if (!FBook)
            throw writeError(QStringLiteral("the workbook cannot be made"));
        FSheet = workbook_add_worksheet(FBook, nullptr);
    }
    ~TXlsxWriter()
    {
        // Reached with a book only when an exception came before Close. It frees the memory; the
        // result is dropped because a destructor must not throw.
        if (FBook)
            workbook_close(FBook);
    }
    TXlsxWriter(const TXlsxWriter &) = delete;
    TXlsxWriter &operator=(const TXlsxWriter &) = delete;

    void Write(const TReportSheet &Sheet)
    {
        // Rows must go strictly downwards: in constant-memory mode libxlsxwriter flushes a row
        // when a later one begins and refuses to go back. For the same reason a row's height is
        // set before the next row starts, while column widths can wait until the end.
        for (int row = 1; row <= Sheet.LastRow(); ++row) {
            if (const int twips = Sheet.RowHeight(row))
                check(worksheet_set_row(FSheet, lxw_row_t(row - 1), twips / 20.0, nullptr));
            for (int col = 1; col <= Sheet.LastCol(); ++col)
                if (const TSheetCell *cell = Sheet.FindCell(row, col))
                    writeCell(row - 1, col - 1, *cell);
        }
        for (int col = 1; col <= Sheet.LastCol(); ++col)
            if (const double width = Sheet.ColWidth(col))
                check(worksheet_set_column(FSheet, lxw_col_t(col - 1), lxw_col_t(col - 1), width, nullptr));
        for (const TSheetPicture &pic : Sheet.Pictures()) {
            lxw_image_options options{};
            // Centres the picture in its cell: one 64 pixels wide in a cell of 98 starts at 17. A
            // picture larger than the cell starts at 0 and reaches over the edge.
            options.x_offset = std::max(0, (pic.CellSize.width() - pic.ImageSize.width()) / 2);
            options.y_offset = std::max(0, (pic.CellSize.height() - pic.ImageSize.height()) / 2);
            options.x_scale = 1;
            options.y_scale = 1;
            options.object_position = LXW_OBJECT_MOVE_AND_SIZE;
            const QByteArray name = utf8(pic.Name);
            options.description = const_cast<char *>(name.constData());
            // A picture the workbook refuses leaves its cell without one.
            worksheet_insert_image_buffer_opt(FSheet, lxw_row_t(pic.Row - 1), lxw_col_t(pic.Col - 1),
                                              reinterpret_cast<const unsigned char *>(pic.Png.constData()),
                                              size_t(pic.Png.size()), &options);
        }
    }

    void Close()
    {
        lxw_workbook *book = FBook;
        // Given up before the call: workbook_close frees the book even when it fails, and the
        // throw below would otherwise make the destructor close it again.
        FBook = nullptr;
        // Cleared first and read at once afterwards, so that the value belongs to this call and
        // not to an earlier or later one.
        errno = 0;
        const lxw_error error = workbook_close(book);
        const int system = errno;
        if (error == LXW_NO_ERROR)
            return;
        // A file the library could not write (a full disk, the file size limit): the system's
        // reason says more than the library's "Zip generic error".
        const bool fileError = error == LXW_ERROR_CREATING_XLSX_FILE || error == LXW_ERROR_CREATING_TMPFILE ||
                               error == LXW_ERROR_ZIP_FILE_OPERATION || error == LXW_ERROR_ZIP_CLOSE;
        throw writeError(fileError && system != 0 ? GetSystemErrorText(system)
                                                  : QString::fromUtf8(lxw_strerror(error)));
    }

private:
    static void check(lxw_error Error)
    {
        if (Error != LXW_NO_ERROR)
            throw writeError(QString::fromUtf8(lxw_strerror(Error)));
    }

    // QColor's value carries the alpha in its top byte, which is masked off here. The program's
    // colour 0x8B0000 comes out as 0x00008B.
    static lxw_color_t rgb(TColor Color) { return lxw_color_t(TColorToQColor(Color).rgb() & 0xFFFFFF); }

    // The cells of a column mostly share their format: the column's last one is at hand.
    lxw_format *format(int Col, const TSheetFormat &Format)
    {
        if (size_t(Col) >= FColumnFormats.size())
            FColumnFormats.resize(size_t(Col) + 1);
        // The first half is optional because the second may rightly be null, for the plain format;
        // an empty first half is what marks a column not written yet.
        auto &[last, made] = FColumnFormats[size_t(Col)];
        if (!last || !(*last == Format)) {
            last = Format;
            made = format(Format);
        }
        return made;
    }

    // Makes one workbook format for each distinct look and finds it again through the map, instead
    // of adding a new one for each cell. The plain format is null, the library's own default.
    lxw_format *format(const TSheetFormat &Format)
    {
        if (Format == TSheetFormat())
            return nullptr;
        const auto it = FFormats.find(Format);
        if (it != FFormats.end())
            return it->second;
        lxw_format *f = workbook_add_format(FBook);
        if (Format.Title) {
            format_set_font_name(f, "Arial");
            format_set_font_size(f, 12);
            format_set_bold(f);
            format_set_font_color(f, rgb(clWhite));
            format_set_border(f, LXW_BORDER_MEDIUM);
            format_set_border_color(f, rgb(clBlack));
            format_set_pattern(f, LXW_PATTERN_SOLID);
            // Dark blue, kept as blue-green-red like every colour of the program.
            format_set_bg_color(f, rgb(TColor(0x8B0000)));
        }
        if (Format.Bold)
            format_set_bold(f);
        if (Format.Wrap)
            format_set_text_wrap(f);
        if (Format.VAlign == svaTop)
            format_set_align(f, LXW_ALIGN_VERTICAL_TOP);
        else if (Format.VAlign == svaCenter)
            format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
        if (!Format.NumFormat.isEmpty())
            format_set_num_format(f, utf8(Format.NumFormat).constData());
        FFormats.emplace(Format, f);
        return f;
    }

    static QByteArray url(const QString &Target)
    {
        if (Target.startsWith(QLatin1String("\\\\")))
            return "external:" + utf8(Target);
        return QUrl::fromLocalFile(Target).toEncoded();
    }

    void writeCell(int Row, int Col, const TSheetCell &Cell)
    {
        lxw_format *f = format(Col, Cell.Format);
        const auto row = lxw_row_t(Row);
        const auto col = lxw_col_t(Col);
        switch (Cell.Kind) {
        case svEmpty:
            if (f)
                check(worksheet_write_blank(FSheet, row, col, f));
            break;
        case svText:
            check(worksheet_write_string(FSheet, row, col, cString(Cell.Text), f));
            break;
        case svNumber:
        case svDate:
            check(worksheet_write_number(FSheet, row, col, Cell.Number, f));
            break;
        }
        if (!Cell.Link.isEmpty()) {
            // Over the cell, keeping what it shows; a target the workbook refuses gives no link.
            const QByteArray text = utf8(TReportSheet::DisplayText(Cell));
            worksheet_write_url_opt(FSheet, row, col, url(Cell.Link).constData(), f,
                                    text.isEmpty() ? nullptr : text.constData(), nullptr);
        }
    }

    // Text as UTF-8 ending in a zero, in a buffer kept from one cell to the next.
    const char *cString(QStringView Text)
    {
        FText.resize(size_t(FEncoder.requiredSpace(Text.size())) + 1);
        *FEncoder.appendToBuffer(FText.data(), Text) = '\0';
        return FText.data();
    }

    QStringEncoder FEncoder{QStringConverter::Utf8, QStringConverter::Flag::Stateless};
    std::vector<char> FText;
    QByteArray FName;
    lxw_workbook *FBook = nullptr;
    lxw_worksheet *FSheet = nullptr;
    std::map<TSheetFormat, lxw_format *> FFormats;
    // By column: the format of the last cell written there and the workbook's for it.
    std::vector<std::pair<std::optional<TSheetFormat>, lxw_format *>> FColumnFormats;
};

} // namespace

void TExcelOutput::SaveToStream(QIODevice &Stream)
{
    // The workbook is written to a file by name: the stream's own file when it has one, else a
    // scratch file in the run folder copied into the stream.
    auto *file = qobject_cast<QFileDevice *>(&Stream);
    // Writing by name replaces the whole file, so it is chosen only when the stream stands at its
    // start. A stream further on may already hold something, which the way through a scratch file
    // leaves in place.
    const bool direct = file && !file->fileName().isEmpty() && file->pos() == 0;
    const QString target = direct ? file->fileName() : GetTempFileNameWithExt(QStringLiteral("xlsx"));
    try {
        // Lives inside the try block: on an exception it is destroyed, and its workbook closed,
        // before the handler removes the scratch file.
        TXlsxWriter writer(target);
        writer.Write(XLS);
        writer.Close();
    } catch (...) {
        if (!direct)
            QFile::remove(target);
        throw;
    }
    if (direct) {
        // The stream stays at the end of what was written.
        file->seek(QFileInfo(target).size());
        return;
    }
    QFile scratch(target);
    if (!scratch.open(QIODevice::ReadOnly)) {
        QFile::remove(target);
        throw writeError(scratch.errorString());
    }
    const QByteArray bytes = scratch.readAll();
    scratch.close();
    QFile::remove(target);
    writeAllTo(Stream, bytes);
}

// --- Text and HTML

void TTextOutput::SaveToStream(QIODevice &Stream)
{
    writeAllTo(Stream, XLS.ToFixedWidthText());
}

void THTMLOutput::SaveToStream(QIODevice &Stream)
{
    // The picture folder is placed beside the page, so a file name is needed: DestFileName if set,
    // else the stream's own. Without either the report is refused, even when it has no pictures.
    QString dest = DestFileName;
    if (dest.isEmpty())
        if (auto *file = qobject_cast<QFileDevice *>(&Stream))
            dest = file->fileName();
    if (dest.isEmpty())
        throw EInOutError("Only file stream supported");
    const QFileInfo info(dest);
    const QString folderName = info.completeBaseName() + QStringLiteral("_Images");
    if (!XLS.Pictures().empty()) {
        const QString folder = info.absolutePath() + u'/' + folderName;
        if (!QDir().mkpath(folder))
            throw writeError(QStringLiteral("Cannot create folder ") + folder);
        // Pictures are written before the page, so a failure here leaves no page that points to
        // missing files.
        for (const TSheetPicture &pic : XLS.Pictures()) {
            QString error;
            if (!WriteFileAtomic(folder + u'/' + pic.Name + QStringLiteral(".png"), pic.Png, &error))
                throw writeError(error);
        }
    }
    writeAllTo(Stream, XLS.ToHtml(_(QStringLiteral("Report")), folderName));
}

void registerExcelOutput()
{
    RegisterReportOutput(KTextReportType, [] { return std::unique_ptr<TReportOutput>(new TTextOutput); });
    RegisterReportOutput(KExcelReportType, [] { return std::unique_ptr<TReportOutput>(new TExcelOutput); });
    RegisterReportOutput(KHTMLReportType, [] { return std::unique_ptr<TReportOutput>(new THTMLOutput); });
}
