// An option set that owns every format set the way the HTML conversion set does, and the
// round trip through a settings file that the tests share.
#pragma once
#include "Common/cmProp.h"
#include "Common/xXMLIni.h"
#include "Converter/Core/Formats/CommentProp.h"
#include "Converter/Core/Formats/DocFileProp.h"
#include "Converter/Core/Formats/ImageFormatProp.h"
#include "Converter/Core/Formats/JPEGFileProp.h"
#include "Converter/Core/Formats/PictureProp.h"
#include "Converter/Core/Formats/TIFFileProp.h"
#include "Converter/Core/Formats/WatermarkProp.h"

#include <QStringList>
#include <memory>

namespace TestOwnerTypes {
Q_NAMESPACE
enum THTMLConvertType { htDOC, htPDF, htXLS, htJPG, htTIFF, htGIF, htPNG, htBMP, htTXT, htRTF };
Q_ENUM_NS(THTMLConvertType)
} // namespace TestOwnerTypes
using TestOwnerTypes::THTMLConvertType;
using enum TestOwnerTypes::THTMLConvertType;

class TTestFormatOwner : public TCustomProperties
{
    Q_OBJECT
    Q_PROPERTY(TestOwnerTypes::THTMLConvertType ConvertType MEMBER ConvertType)
    Q_PROPERTY(TImageFormatProperties *Image MEMBER Image)
    Q_PROPERTY(TJPEGFileProperties *JPEG MEMBER JPEG)
    Q_PROPERTY(TTIFFileProperties *TIFF MEMBER TIFF)
    Q_PROPERTY(TPictureProperties *Picture MEMBER Picture)
    Q_PROPERTY(TPageTitle *Title MEMBER Title)
    Q_PROPERTY(TWatermarkProperties *Watermark MEMBER Watermark)
    Q_PROPERTY(TDocFileProperties *Doc MEMBER Doc)
public:
    explicit TTestFormatOwner(TPropertiesCreateMode Mode = pcmCreate) : TCustomProperties(Mode)
    {
        Image = new TImageFormatProperties(this);
        JPEG = new TJPEGFileProperties(this);
        TIFF = new TTIFFileProperties(this);
        for (TImageFormatProperties *set : {Image, static_cast<TImageFormatProperties *>(JPEG),
                                            static_cast<TImageFormatProperties *>(TIFF)}) {
            set->ImageFeatures = {iffOneLongPage, iffBreakByPages};
            set->SetImageOptions(iffBreakByPages);
        }
        Picture = new TPictureProperties(this);
        Picture->SetSizeType(pstSize);
        Title = new TPageTitle(nullptr, this);
        Watermark = new TWatermarkProperties(this);
        Doc = new TDocFileProperties(this);
    }

    THTMLConvertType ConvertType = htPDF;
    TImageFormatProperties *Image;
    TJPEGFileProperties *JPEG;
    TTIFFileProperties *TIFF;
    TPictureProperties *Picture;
    TPageTitle *Title;
    TWatermarkProperties *Watermark;
    TDocFileProperties *Doc;
};

namespace formatstest {

// Walks a dotted property path (names compared ignoring case) and writes the last property
// from text, as a command key does.
void SetByPath(QObject *Root, const QString &Path, const QString &Value);
QString GetByPath(QObject *Root, const QString &Path);

// Saves Source under "Properties" of a settings file, loads it into Target from a fresh
// store over the same file, and returns the file's content.
QByteArray RoundTrip(TCustomProperties *Source, TCustomProperties *Target, const QString &FileName);

} // namespace formatstest
