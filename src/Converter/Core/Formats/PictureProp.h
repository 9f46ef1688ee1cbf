// Picture size options of the image and metafile outputs.
#pragma once
#include "Common/cmProp.h"

namespace PictureTypes {
Q_NAMESPACE

enum TPictureSizeType { pstDPI, pstSize };
Q_ENUM_NS(TPictureSizeType)

} // namespace PictureTypes

using PictureTypes::TPictureSizeType;
using enum PictureTypes::TPictureSizeType;

// While alive, the resolution setters of the picture and TIFF sets store without passing
// the value on again (they keep each other equal).
class TResolutionSyncScope
{
public:
    TResolutionSyncScope();
    ~TResolutionSyncScope();
    TResolutionSyncScope(const TResolutionSyncScope &) = delete;
    TResolutionSyncScope &operator=(const TResolutionSyncScope &) = delete;
    static bool Active();

private:
    bool FPrevious;
};

class TPictureProperties : public TCustomFormatProperties
{
    Q_OBJECT
    Q_CLASSINFO("CmdIgnore", "SizeCmd")
    Q_PROPERTY(int Width MEMBER FWidth)
    Q_PROPERTY(int Height MEMBER FHeight)
    Q_PROPERTY(bool StoreSize MEMBER FStoreSize)
    Q_PROPERTY(int DPI READ DPI WRITE SetDPI)
    Q_PROPERTY(PictureTypes::TPictureSizeType SizeType MEMBER FSizeType)
    Q_PROPERTY(QString SizeCmd READ SizeCmd WRITE SetSizeCmd STORED false)
public:
    explicit TPictureProperties(TCustomProperties *AOwner);

    int Width() const { return FWidth; }
    void SetWidth(int Value) { FWidth = Value; }
    int Height() const { return FHeight; }
    void SetHeight(int Value) { FHeight = Value; }
    bool StoreSize() const { return FStoreSize; }
    void SetStoreSize(bool Value) { FStoreSize = Value; }
    int DPI() const { return FDPI; }
    // Also sets the resolution of the owner's TIFF and JPEG sets (not while the owner loads).
    void SetDPI(int Value);
    TPictureSizeType SizeType() const { return FSizeType; }
    void SetSizeType(TPictureSizeType Value) { FSizeType = Value; }
    // "WxH" for a size in pixels, else empty; writing takes "WxH" or one number for both.
    QString SizeCmd() const;
    void SetSizeCmd(const QString &Value);

    // Stores Dpi without passing it on; the size is Dpi times the inches, rounded.
    void InitSize(int Dpi, double WidthInches, double HeightInches);
    bool ShowWizardPage(const QString &Page, TCustomProperties *Properties) override;

private:
    int FWidth = 0;
    int FHeight = 0;
    bool FStoreSize = false;
    int FDPI = 150;
    TPictureSizeType FSizeType = pstDPI;
};
