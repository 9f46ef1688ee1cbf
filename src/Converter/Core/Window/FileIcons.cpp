/*
 * Finds the small icon for a file or folder name and returns it as an image list plus an index.
 * Get fixes the icon size on its first call, answers folders from one shared entry and files from
 * a hash keyed by extension. On a miss it asks the icon theme through the MIME type, falls back to
 * a drawn picture and stores the result. A TFileIcon points into lists that TFileIcons owns, so it
 * must not be used after that object is gone.
 */
#include "Converter/Core/Window/FileIcons.h"

#include "Common/xFileUtil.h"
#include "Converter/Core/Window/xHDPI.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

namespace {

// Drawn by hand, so that a machine without an icon theme still shows icons.
QImage builtInIcon(int Size, bool Folder)
{
    QImage image(Size, Size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The shapes are given on a 16 by 16 grid and scaled: at Size 32, u is 2 and the point 1.5
    // lands on pixel 3.
    const double u = Size / 16.0;
    p.scale(u, u);
    // The pen is scaled too. From Size 16 up it is one grid unit wide; at Size 8, u is 0.5 and a
    // width of 2 units still gives one full pixel.
    p.setPen(QPen(QColor(0x60, 0x60, 0x60), 1.0 / u < 1 ? 1.0 : 1.0 / u));
    if (Folder) {
        QPainterPath tab;
        tab.moveTo(1.5, 3.5);
        tab.lineTo(6, 3.5);
        tab.lineTo(7.5, 5);
        tab.lineTo(14.5, 5);
        tab.lineTo(14.5, 13.5);
        tab.lineTo(1.5, 13.5);
        tab.closeSubpath();
        p.setBrush(QColor(0xF2, 0xC1, 0x4E));
        p.drawPath(tab);
        p.setBrush(QColor(0xF8, 0xD7, 0x75));
        p.drawRect(QRectF(1.5, 6.5, 13, 7));
    } else {
        QPainterPath page;
        page.moveTo(3.5, 1.5);
        page.lineTo(9.5, 1.5);
        page.lineTo(12.5, 4.5);
        page.lineTo(12.5, 14.5);
        page.lineTo(3.5, 14.5);
        page.closeSubpath();
        p.setBrush(Qt::white);
        p.drawPath(page);
        QPainterPath corner;
        corner.moveTo(9.5, 1.5);
        corner.lineTo(9.5, 4.5);
        corner.lineTo(12.5, 4.5);
        p.setBrush(QColor(0xDD, 0xDD, 0xDD));
        p.drawPath(corner);
        p.setPen(QPen(QColor(0xA0, 0xA0, 0xA0), 1.0 / u < 1 ? 1.0 : 1.0 / u));
        for (double y : {7.5, 9.5, 11.5})
            p.drawLine(QPointF(5.5, y), QPointF(10.5, y));
    }
    return image;
}

QImage iconImage(const QIcon &Icon, int Size)
{
    return Icon.pixmap(Size, Size).toImage();
}

// The theme's icon of the name's type, else its generic icon, else ours.
QImage fileIconImage(const QString &FileName, int Size)
{
    static const QMimeDatabase db;
    // Only the name is matched and the file is not opened, so the result fits a cache kept per
    // extension.
    const QMimeType type = db.mimeTypeForFile(FileName, QMimeDatabase::MatchExtension);
    for (const QString &name : {type.iconName(), type.genericIconName()}) {
        const QIcon icon = QIcon::fromTheme(name);
        if (!icon.isNull()) {
            const QImage image = iconImage(icon, Size);
            if (!image.isNull())
                return image;
        }
    }
    return builtInIcon(Size, false);
}

QImage folderIconImage(int Size)
{
    const QIcon icon = QIcon::fromTheme(QStringLiteral("folder"));
    if (!icon.isNull()) {
        const QImage image = iconImage(icon, Size);
        if (!image.isNull())
            return image;
    }
    return builtInIcon(Size, true);
}

} // namespace

QIcon TFileIcon::Icon() const
{
    return Images ? Images->Icon(Idx) : QIcon();
}

TFileIcons::TFileIcons() = default;

// Defined here because the header only declares TImageList, and unique_ptr needs the complete type
// to delete it.
TFileIcons::~TFileIcons() = default;

void TFileIcons::InitSize()
{
    if (FSize != 0)
        return;
    FSize = QApplication::style() ? QApplication::style()->pixelMetric(QStyle::PM_SmallIconSize) : 16;
    // Zero must not stay, as it means "not set up yet" and the lists would be built anew at the
    // next call.
    if (FSize <= 0)
        FSize = 16;
    FIL = std::make_unique<TImageList>(QStringLiteral("FileIcons"), FSize, FSize);
    FFolderIL = std::make_unique<TImageList>(QStringLiteral("FolderIcons"), FSize, FSize);
}

TFileIcon TFileIcons::Get(const QString &FileName, bool bFolder)
{
    InitSize();
    TFileIcon result;
    if (bFolder) {
        // Every folder shows the theme's one folder icon: made once, on the first folder.
        if (FFolderIL->Count() == 0)
            FFolderIL->Add(folderIconImage(FSize));
        result.Images = FFolderIL.get();
        result.Idx = 0;
        return result;
    }
    const QString name = ExcludeTrailingDelimiter(FileName);
    const QString ext = GetFileExtLower(name);
    result.Images = FIL.get();
    const auto it = FIconHash.constFind(ext);
    if (it != FIconHash.constEnd()) {
        result.Idx = it.value();
        return result;
    }
    result.Idx = FIL->Add(fileIconImage(name, FSize));
    // A drawn fallback is stored like a theme icon, so the theme is not asked again for this
    // extension.
    FIconHash.insert(ext, result.Idx);
    return result;
}

TFileIcon TFileIcons::Get(const QString &FileName)
{
    // This asks the file system on each call. A caller that knows the answer, as the list's
    // painting does, uses the other overload.
    return Get(FileName, QFileInfo(ExcludeTrailingDelimiter(FileName)).isDir());
}
