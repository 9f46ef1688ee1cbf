/*
 * Edits one picture of a page title: its file, position, margins and size in inches. Load finds
 * the picture through SelectImage, which a derived page overrides, then shows the file and fills
 * the fields. Opening or clearing a picture changes the stored file name at once, while placement
 * and size wait for Save. The image in FPicture supplies both the default size and the aspect
 * ratio that links the two size fields, and FSizeLock stops these fields from answering each
 * other's changes without end.
 */
#include "Converter/Core/Formats/frWizardCommonCommentImage.h"

#include "Common/cmProp.h"
#include "Converter/Core/FilePicker.h"
#include "Platform/GetText.h"

#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kPreviewWidth = 200;
constexpr int kPreviewHeight = 120;

QDoubleSpinBox *sizeField(QWidget *Parent, const char *Name)
{
    auto *field = new QDoubleSpinBox(Parent);
    field->setObjectName(QLatin1String(Name));
    field->setRange(0, 1000);
    field->setSingleStep(0.1);
    field->setDecimals(2);
    return field;
}

} // namespace

TCommonCommentImageWizardFrame::TCommonCommentImageWizardFrame(QWidget *AOwner) : TCommonWizardFrame(AOwner)
{
    imgPreview = new QLabel(pnClient);
    imgPreview->setObjectName(QStringLiteral("imgPreview"));
    imgPreview->setFixedSize(kPreviewWidth, kPreviewHeight);
    imgPreview->setAlignment(Qt::AlignCenter);
    imgPreview->setFrameShape(QFrame::StyledPanel);
    bnOpen = new QPushButton(QStringLiteral("Open..."), pnClient);
    bnOpen->setObjectName(QStringLiteral("bnOpen"));
    bnClear = new QPushButton(QStringLiteral("Clear"), pnClient);
    bnClear->setObjectName(QStringLiteral("bnClear"));
    Placement.Create(pnClient, QStringLiteral("Top:"), nullptr);

    gbSize = new QGroupBox(QStringLiteral("Size (inches)"), pnClient);
    gbSize->setObjectName(QStringLiteral("gbSize"));
    auto *lbWidth = new QLabel(QStringLiteral("Width:"), gbSize);
    edWidth = sizeField(gbSize, "edWidth");
    lbWidth->setBuddy(edWidth);
    auto *lbHeight = new QLabel(QStringLiteral("Height:"), gbSize);
    edHeight = sizeField(gbSize, "edHeight");
    lbHeight->setBuddy(edHeight);
    auto *size = new QGridLayout(gbSize);
    size->addWidget(lbWidth, 0, 0);
    size->addWidget(edWidth, 0, 1);
    size->addWidget(lbHeight, 0, 2);
    size->addWidget(edHeight, 0, 3);

    auto *buttons = new QVBoxLayout;
    buttons->addWidget(bnOpen);
    buttons->addWidget(bnClear);
    buttons->addStretch(1);
    auto *picture = new QHBoxLayout;
    picture->addWidget(imgPreview);
    picture->addLayout(buttons);
    picture->addStretch(1);
    auto *groups = new QHBoxLayout;
    groups->addWidget(Placement.gbPosition, 1);
    groups->addWidget(Placement.gbMargins, 1);
    auto *layout = new QVBoxLayout(pnClient);
    layout->addLayout(picture);
    layout->addLayout(groups);
    layout->addWidget(gbSize);
    layout->addStretch(1);

    connect(bnOpen, &QPushButton::clicked, this, [this] { OpenPicture(); });
    connect(bnClear, &QPushButton::clicked, this, [this] { ClearPicture(); });
    // valueChanged fires for changes made in code as well as by the user, which is why sizeChanged
    // needs its guards.
    connect(edWidth, &QDoubleSpinBox::valueChanged, this, [this] { sizeChanged(edWidth); });
    connect(edHeight, &QDoubleSpinBox::valueChanged, this, [this] { sizeChanged(edHeight); });
}

void TCommonCommentImageWizardFrame::SetCaptions(const QString &Description, const QString &MarginY)
{
    Label1->setText(Description);
    Placement.lbMarginY->setText(MarginY);
}

// Drops the old picture first, so every failure leaves both FPicture and the preview empty. The
// settings are not touched here; the caller stores the name.
bool TCommonCommentImageWizardFrame::showPicture(const QString &FileName)
{
    FPicture = QImage();
    imgPreview->clear();
    if (FileName.isEmpty() || !QFileInfo(FileName).isFile())
        return false;
    QImageReader reader(FileName);
    // Applies the orientation stored in the file, so width and height are those of the picture as
    // it is seen.
    reader.setAutoTransform(true);
    if (!reader.read(&FPicture) || FPicture.isNull()) {
        // A failed read may leave something in the image; a null image has width 0, which
        // sizeChanged takes as having no ratio.
        FPicture = QImage();
        return false;
    }
    // An 800 by 600 picture is shown at 160 by 120, since the height limits it in the 200 by 120
    // box. FPicture keeps its full size for the calculations.
    QPixmap pixmap = QPixmap::fromImage(FPicture);
    // A picture larger than the box is shrunk into it.
    if (pixmap.width() > imgPreview->width() || pixmap.height() > imgPreview->height())
        pixmap = pixmap.scaled(imgPreview->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    imgPreview->setPixmap(pixmap);
    return true;
}

void TCommonCommentImageWizardFrame::RefreshSize()
{
    // Goes by the stored name and not by a loaded picture, so a named file that cannot be read
    // leaves the group enabled with both fields at 0.
    const bool named = FImage && !FImage->FileName().isEmpty();
    EnableControlTree(gbSize, named);
    // Without the lock, setting the width would make sizeChanged rewrite the height, and the
    // reverse.
    FSizeLock = true;
    // A picture of 960 by 480 pixels gives 10 by 5 inches.
    edWidth->setValue(named ? FPicture.width() / 96.0 : 0);
    edHeight->setValue(named ? FPicture.height() / 96.0 : 0);
    FSizeLock = false;
}

void TCommonCommentImageWizardFrame::sizeChanged(QDoubleSpinBox *Changed)
{
    // Leaves the other field alone during updates from code, and avoids dividing by zero when
    // there is no picture.
    if (FSizeLock || InUpdate() || FPicture.width() <= 0 || FPicture.height() <= 0)
        return;
    FSizeLock = true;
    // For a 960 by 480 picture a width of 4 gives a height of 2. Multiplying the double first
    // keeps the division from being done in integers.
    if (Changed == edWidth)
        edHeight->setValue(edWidth->value() * FPicture.height() / FPicture.width());
    else
        edWidth->setValue(edHeight->value() * FPicture.width() / FPicture.height());
    FSizeLock = false;
}

void TCommonCommentImageWizardFrame::Load()
{
    TCustomProperties *props = Properties();
    auto *title = props ? qobject_cast<TPageTitle *>(props->FindProperty(QStringLiteral("Title"))) : nullptr;
    FImage = title ? SelectImage(title) : nullptr;
    TCommonWizardFrame::Load();
    if (!FImage)
        return;
    BeginUpdate();
    showPicture(FImage->FileName());
    RefreshSize();
    // RefreshSize has released the lock, so it is taken again. A stored size above 0 replaces the
    // picture's own, separately for width and height; a stored 0 keeps the value RefreshSize has
    // just set.
    FSizeLock = true;
    if (FImage->Size().Width > 0)
        edWidth->setValue(FImage->Size().Width);
    if (FImage->Size().Height > 0)
        edHeight->setValue(FImage->Size().Height);
    FSizeLock = false;
    Placement.SetPosition(FImage->Position());
    Placement.edMarginX->setValue(FImage->Margins().X);
    Placement.edMarginY->setValue(FImage->Margins().Y);
    Placement.UpdateLabels();
    EndUpdate();
}

// The file name is not written here, because OpenPicture and ClearPicture have already stored it.
void TCommonCommentImageWizardFrame::Save()
{
    TCommonWizardFrame::Save();
    if (!FImage)
        return;
    FImage->SetPosition(Placement.Position());
    FImage->SetMargins(float(Placement.edMarginX->value()), float(Placement.edMarginY->value()));
    FImage->SetSize(float(edWidth->value()), float(edHeight->value()));
}

void TCommonCommentImageWizardFrame::OpenPicture()
{
    if (!FImage)
        return;
    QString name = FImage->FileName();
    const QString filter = _(QStringLiteral("Image files")) +
                           QStringLiteral(" - jpg,png,bmp,gif (*.jpeg *.jpg *.png *.bmp *.gif)");
    if (!GlobalFilePicker()->OpenFileName(this, _(QStringLiteral("Open picture")), filter, name))
        return;
    // The name must be stored before RefreshSize, which reads it to decide whether the size fields
    // are enabled. A cancelled dialog has returned above and leaves the old picture in place,
    // while a file that does not load clears it.
    FImage->SetFileName(showPicture(name) ? name : QString());
    RefreshSize();
}

void TCommonCommentImageWizardFrame::ClearPicture()
{
    // The preview is emptied even without a picture object to edit.
    showPicture(QString());
    if (FImage)
        FImage->SetFileName(QString());
    RefreshSize();
}
