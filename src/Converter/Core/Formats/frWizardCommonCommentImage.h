// Base of the header and footer picture pages: the picture with its position, margins and size
// in inches, the size keeping the picture's aspect ratio. The pages edit the picture of the
// "Title" set's header or footer; without one they edit nothing.
#pragma once
#include "Converter/Core/Formats/frWizardCommonComment.h"

#include <QImage>

class TCommonCommentImageWizardFrame : public TCommonWizardFrame
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TCommonCommentImageWizardFrame(QWidget *AOwner = nullptr);

    void Load() override;
    void Save() override;

    // The picture the page edits (the header's or the footer's).
    virtual TCommentImage *SelectImage(TPageTitle *) { return nullptr; }

    // "Open...": the open dialog; FileName becomes the chosen picture, or empty when it does not load.
    void OpenPicture();
    // "Clear": no picture.
    void ClearPicture();
    // Enabled only with a file; the fields take the picture's size at 96 pixels per inch.
    void RefreshSize();

    TCommentImage *Image() const { return FImage; }
    QImage Picture() const { return FPicture; }

    QLabel *imgPreview = nullptr;
    QPushButton *bnOpen = nullptr;
    QPushButton *bnClear = nullptr;
    TCommentPlacement Placement;
    QGroupBox *gbSize = nullptr;
    QDoubleSpinBox *edWidth = nullptr;
    QDoubleSpinBox *edHeight = nullptr;

protected:
    void SetCaptions(const QString &Description, const QString &MarginY);

    TCommentImage *FImage = nullptr;
    QImage FPicture;

private:
    // The preview shows FileName when it loads; false (and an empty preview) otherwise.
    bool showPicture(const QString &FileName);
    // The other field follows a changed one by the picture's aspect ratio.
    void sizeChanged(QDoubleSpinBox *Changed);

    bool FSizeLock = false;
};
