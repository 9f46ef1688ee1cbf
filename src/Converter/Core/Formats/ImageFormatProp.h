// Options shared by the image outputs: one long page, a page per image, or a mosaic.
#pragma once
#include "Common/cmProp.h"
#include "Common/xFileUtil.h"

#include <initializer_list>

namespace ImageFormatTypes {
Q_NAMESPACE

enum TImageFormatFeatureType { iffOneLongPage, iffBreakByPages, iffMosaic };
// The enumerator values double as bit positions in TImageFormatFeatures, so each must stay below
// the bit width of unsigned.
Q_ENUM_NS(TImageFormatFeatureType)

} // namespace ImageFormatTypes

using ImageFormatTypes::TImageFormatFeatureType;
using enum ImageFormatTypes::TImageFormatFeatureType;

// A set of TImageFormatFeatureType.
class TImageFormatFeatures
{
public:
    TImageFormatFeatures() = default;
    // For example, {iffOneLongPage, iffBreakByPages} gives 1 | 2 = 3; a repeated item changes
    // nothing.
    TImageFormatFeatures(std::initializer_list<TImageFormatFeatureType> Items)
    {
        for (TImageFormatFeatureType i : Items)
            Include(i);
    }
    // iffMosaic has the value 2, so it is tested with 1u << 2 = 4.
    bool Contains(TImageFormatFeatureType Item) const { return FBits & (1u << unsigned(Item)); }
    void Include(TImageFormatFeatureType Item) { FBits |= 1u << unsigned(Item); }
    void Exclude(TImageFormatFeatureType Item) { FBits &= ~(1u << unsigned(Item)); }
    bool operator==(const TImageFormatFeatures &) const = default;

private:
    unsigned FBits = 0;
};

class TImageMosaicProperties : public TPersistent
{
    Q_OBJECT
    Q_PROPERTY(int Width MEMBER Width)
    Q_PROPERTY(int Height MEMBER Height)
    Q_PROPERTY(int Background MEMBER Background)
public:
    explicit TImageMosaicProperties(QObject *Parent = nullptr) : TPersistent(Parent) {}

    int Width = 1920;
    int Height = 1080;
    TColor Background = 0xFFFFFF;
};

// FImageOptions is the single state behind the layout properties: CmdBreakByPages and
// CmdMakeOneFile are opposite views of it and are declared STORED false.
class TImageFormatProperties : public TCustomFormatProperties
{
    Q_OBJECT
    Q_CLASSINFO("CmdIgnore", "CmdBreakByPages;CmdMakeOneFile")
    Q_PROPERTY(ImageFormatTypes::TImageFormatFeatureType ImageOptions READ ImageOptions WRITE SetImageOptions)
    Q_PROPERTY(int OnePageWidth MEMBER FOnePageWidth)
    Q_PROPERTY(TImageMosaicProperties *Mosaic READ Mosaic)
    Q_PROPERTY(bool CmdBreakByPages READ CmdBreakByPages WRITE SetCmdBreakByPages STORED false)
    Q_PROPERTY(bool CmdMakeOneFile READ CmdMakeOneFile WRITE SetCmdMakeOneFile STORED false)
public:
    explicit TImageFormatProperties(TCustomProperties *AOwner);
    ~TImageFormatProperties() override;

    TImageFormatFeatureType ImageOptions() const { return FImageOptions; }
    // Takes only a choice that ImageFeatures allows.
    void SetImageOptions(TImageFormatFeatureType Value);
    int OnePageWidth() const { return FOnePageWidth; }
    void SetOnePageWidth(int Value) { FOnePageWidth = Value; }
    TImageMosaicProperties *Mosaic() const { return FMosaic; }
    bool CmdBreakByPages() const;
    void SetCmdBreakByPages(bool Value);
    // A mosaic also counts as one file, since only iffBreakByPages makes this false.
    bool CmdMakeOneFile() const { return !CmdBreakByPages(); }
    // True selects iffOneLongPage, so it replaces a mosaic choice where the long page is allowed.
    // False asks for iffBreakByPages and has no effect where ImageFeatures lacks it.
    void SetCmdMakeOneFile(bool Value) { SetCmdBreakByPages(!Value); }

    // The choices the owning output allows.
    TImageFormatFeatures ImageFeatures{iffOneLongPage};

    bool ShowWizardPage(const QString &Page, TCustomProperties *Properties) override;

private:
    // Narrowing ImageFeatures later does not reset this value, so it can hold a choice that is no
    // longer allowed.
    TImageFormatFeatureType FImageOptions = iffOneLongPage;
    // The constructor replaces 0 with the width of the primary screen, if there is one.
    int FOnePageWidth = 0;
    // Created in the constructor with this object as its parent, so the destructor does not delete
    // it.
    TImageMosaicProperties *FMosaic;
};
