// Image lists drawn for several scales: a root list (ilTool) and variants named root + "_" + percent
// + "scale" (ilTool_150scale). At a DPI other than 96 each root receives the best variant, resized
// to the exact scale; a root named like another root + "Disabled" without variants of its own
// receives greyed copies of its sibling's choice. Qt scales the widgets; this only chooses and
// scales the program's own images.
#pragma once
#include <QImage>
#include <QObject>
#include <QString>
#include <functional>
#include <stdexcept>
#include <vector>

class QIcon;
class QWidget;

// Raised for a variant without its root or with a malformed name.
class EImageListName : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A named list of images of one size, owned by a window like its controls.
class TImageList : public QObject
{
    Q_OBJECT
public:
    TImageList(const QString &Name, int Width, int Height, QObject *Owner = nullptr);

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    // Clears the list and sets the size of its images.
    void SetSize(int Width, int Height);
    int Count() const { return int(FImages.size()); }
    // An image of the list's size (32-bit with alpha); others are drawn into one, centred.
    int Add(const QImage &Image);
    QImage Image(int Index) const;
    QIcon Icon(int Index) const;
    void Clear() { FImages.clear(); }

private:
    int FWidth;
    int FHeight;
    std::vector<QImage> FImages;
};

// What was chosen for one root list.
struct TImageListScale
{
    explicit TImageListScale(TImageList *List = nullptr) : ImageList(List) {}
    TImageList *ImageList = nullptr;
    int Scale = -1;                      // percent of the chosen variant; -1: none chosen
    TImageList *CorrectedList = nullptr; // the chosen variant
    bool PerfectFit = false;             // the root's own variant (false: a sibling's, greyed)
};

// The percent of a variant name, 0 for a root. A non-numeric scale raises EConvertError.
int ImageListScale(const QString &Name);
// The root of a variant name: the text before its last "_"; raises "Internal error" when that
// "_" is the first or second character.
QString ImageListRoot(const QString &Name);
// Whether Candidate replaces the choice Current for the Wanted scale: the smallest variant at least
// as large as wanted wins, else the largest; equal scales never replace.
bool IsBetterScale(int Current, int Candidate, int Wanted);

// Checks that every variant list of Form has its root; raises the error ScaleFormImageLists gives.
void CheckImageListNames(const QObject *Form);
// Fills each root list of Form from its best variant for Scale percent.
void ScaleFormImageLists(QObject *Form, int Scale);
// At the form's pixels per inch (nothing at 96) scales its image lists, then calls Callback.
void ScaleFormForDPI(QWidget *Form, const std::function<void(void *Data)> &Callback = {},
                     void *Data = nullptr);
// The same at a given pixels per inch.
void ScaleFormForPPI(QObject *Form, int PixelsPerInch, const std::function<void(void *Data)> &Callback = {},
                     void *Data = nullptr);
// A new Size x Size image of image Index of List, smoothly resized, greyed when asked.
QImage ScaleImageListImage(int Size, const TImageList &List, int Index, bool Grey);
// Greys the image: each colour becomes 0.33 red + 0.649 green + 0.121 blue; alpha stays.
void GreyImage(QImage &Image);
