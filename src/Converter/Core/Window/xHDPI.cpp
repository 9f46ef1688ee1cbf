/*
 * Picks and resizes a form's own images for the screen's scale. The form's image lists are sorted
 * by name into roots and variants, the best variant is chosen for each root, and the root is
 * refilled with resized copies. Names are checked before any list is changed, so a bad name raises
 * its error with the form still untouched. Only root lists are rewritten; variants stay as drawn
 * and remain the source for a later scaling.
 */
#include "Converter/Core/Window/xHDPI.h"

#include "Common/xRtti.h"
#include "Converter/Core/Formats/CommentProp.h"

#include <QHash>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

namespace {

constexpr QLatin1StringView ScaleSuffix("scale");

// At least 1 x 1, because an empty QImage is null and can't be painted on. The fill is needed
// since a new QImage holds uninitialised pixels.
QImage blank(int Width, int Height)
{
    QImage image(std::max(Width, 1), std::max(Height, 1), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Holds plain pointers to lists that belong to the form, so it must not outlive them.
struct TFormLists
{
    QHash<QString, TImageListScale> Roots;
    std::vector<std::pair<TImageList *, int>> Variants; // in the form's order, with their scale
};

TFormLists collect(const QObject *Form)
{
    TFormLists lists;
    // The search is recursive, so lists owned by nested children are found too.
    for (TImageList *list : Form->findChildren<TImageList *>()) {
        const int scale = ImageListScale(list->objectName());
        if (scale == 0)
            lists.Roots.insert(list->objectName(), TImageListScale(list));
        else
            lists.Variants.emplace_back(list, scale);
    }
    // Runs after the first loop because a variant may come before its root among the children.
    for (const auto &[variant, scale] : lists.Variants)
        if (!lists.Roots.contains(ImageListRoot(variant->objectName())))
            throw EImageListName(
                QStringLiteral("Image list %1 doesn't have a root. Verify it isn't misspelt.")
                    .arg(variant->objectName())
                    .toStdString());
    return lists;
}

// The first variant is accepted whatever its scale; later ones must be better. Own marks the root
// as served by its own variant, which shuts out its sibling's images later.
void choose(TImageListScale &Entry, TImageList *Variant, int VariantScale, int Wanted, bool Own)
{
    if (Entry.CorrectedList && !IsBetterScale(Entry.Scale, VariantScale, Wanted))
        return;
    Entry.CorrectedList = Variant;
    Entry.Scale = VariantScale;
    if (Own)
        Entry.PerfectFit = true;
}

} // namespace

// --- TImageList

TImageList::TImageList(const QString &Name, int Width, int Height, QObject *Owner)
    : QObject(Owner), FWidth(Width), FHeight(Height)
{
    setObjectName(Name);
}

void TImageList::SetSize(int Width, int Height)
{
    // Images of the old size must go, since the list holds images of one size only.
    FImages.clear();
    FWidth = Width;
    FHeight = Height;
}

int TImageList::Add(const QImage &Image)
{
    QImage image = Image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.size() != QSize(FWidth, FHeight)) {
        QImage fitted = blank(FWidth, FHeight);
        QPainter p(&fitted);
        // A larger image gets negative offsets and is cropped evenly: 24 pixels in a list of 16
        // start at -4 and lose 4 on each side.
        p.drawImage((FWidth - image.width()) / 2, (FHeight - image.height()) / 2, image);
        p.end();
        image = fitted;
    }
    FImages.push_back(image);
    return Count() - 1;
}

QImage TImageList::Image(int Index) const
{
    // An index out of range gives a null image, which Icon turns into an empty icon.
    return Index >= 0 && Index < Count() ? FImages[size_t(Index)] : QImage();
}

QIcon TImageList::Icon(int Index) const
{
    const QImage image = Image(Index);
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

// --- Names and choice

int ImageListScale(const QString &Name)
{
    const qsizetype underscore = Name.lastIndexOf(u'_');
    // A root is a name without the suffix, or without a "_" that has at least two characters
    // before it; lastIndexOf gives -1 when there is none.
    if (underscore < 2 || !Name.endsWith(ScaleSuffix, Qt::CaseInsensitive))
        return 0;
    // For "ilTool_150scale" the "_" is at 6 and the length is 15, so 15 - 6 - 1 - 5 = 3 characters
    // remain: "150".
    const QString number = Name.mid(underscore + 1, Name.size() - underscore - 1 - ScaleSuffix.size());
    bool ok = false;
    const int scale = number.toInt(&ok);
    // "ilTool_scale" ends up here as well, because its number is empty.
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(number).toStdString());
    return scale;
}

QString ImageListRoot(const QString &Name)
{
    const qsizetype underscore = Name.lastIndexOf(u'_');
    if (underscore < 2)
        throw EImageListName("Internal error");
    return Name.left(underscore);
}

// With 150 wanted and 125, 200, 175 offered in turn, 125 gives way to 200, the larger one, and 200
// to 175, which still covers 150. An exact match is never replaced.
bool IsBetterScale(int Current, int Candidate, int Wanted)
{
    if (Current < 0)
        return true;
    if (Current < Wanted)
        return Candidate > Current;
    return Candidate >= Wanted && Candidate < Current;
}

// --- Scaling

void CheckImageListNames(const QObject *Form)
{
    // The lists are discarded; only the exception matters.
    collect(Form);
}

void ScaleFormImageLists(QObject *Form, int Scale)
{
    TFormLists lists = collect(Form);
    // Own variants come first, so that PerfectFit is settled before the next loop offers a
    // sibling's. The [] finds an existing entry, as collect has verified each root.
    for (const auto &[variant, scale] : lists.Variants)
        choose(lists.Roots[ImageListRoot(variant->objectName())], variant, scale, Scale, true);
    for (const auto &[variant, scale] : lists.Variants) {
        // Variants of "ilTool" are offered to "ilToolDisabled" here, if such a root exists.
        auto disabled = lists.Roots.find(ImageListRoot(variant->objectName()) + QStringLiteral("Disabled"));
        if (disabled == lists.Roots.end() || disabled->PerfectFit)
            continue;
        choose(*disabled, variant, scale, Scale, false);
    }
    for (const TImageListScale &entry : std::as_const(lists.Roots)) {
        const TImageList *variant = entry.CorrectedList;
        // A root without any choice keeps its original images and size.
        if (!variant)
            continue;
        // Undoes the variant's own scale, then applies the wanted one: a width of 32 drawn for 200
        // percent gives 16, and at 150 percent 24. Only the width counts; the result is square.
        const int size = RoundHalfEven(variant->Width() * 100.0 / entry.Scale * Scale / 100.0);
        entry.ImageList->SetSize(size, size);
        for (int i = 0; i < variant->Count(); ++i)
            entry.ImageList->Add(ScaleImageListImage(size, *variant, i, !entry.PerfectFit));
    }
}

void ScaleFormForDPI(QWidget *Form, const std::function<void(void *)> &Callback, void *Data)
{
    ScaleFormForPPI(Form, Form->logicalDpiY(), Callback, Data);
}

void ScaleFormForPPI(QObject *Form, int PixelsPerInch, const std::function<void(void *)> &Callback,
                     void *Data)
{
    // Callback is skipped too, not just the scaling.
    if (PixelsPerInch == 96)
        return;
    // 120 pixels per inch gives 125 percent, 144 gives 150.
    ScaleFormImageLists(Form, RoundHalfEven(PixelsPerInch / 96.0 * 100));
    if (Callback)
        Callback(Data);
}

QImage ScaleImageListImage(int Size, const TImageList &List, int Index, bool Grey)
{
    // Works on a copy, so greying can't alter the list. An index out of range leaves it
    // transparent.
    QImage source = blank(List.Width(), List.Height());
    {
        // The inner block ends this painter before GreyImage replaces the image it paints on.
        QPainter p(&source);
        p.drawImage(0, 0, List.Image(Index));
    }
    if (Grey)
        GreyImage(source);
    QImage result = blank(Size, Size);
    QPainter p(&result);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.drawImage(QRect(0, 0, Size, Size), source);
    return result;
}

void GreyImage(QImage &Image)
{
    // The weights work on straight (not premultiplied) colour, as the colour matrix does.
    QImage grey = Image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < grey.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(grey.scanLine(y));
        for (int x = 0; x < grey.width(); ++x) {
            const QRgb c = line[x];
            // The weights add up to 1.1, so bright colours overshoot: white gives 280.5 and is
            // capped at 255.
            const int v = std::min(255, qRound(0.33 * qRed(c) + 0.649 * qGreen(c) + 0.121 * qBlue(c)));
            line[x] = qRgba(v, v, v, qAlpha(c));
        }
    }
    Image = grey.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}
