// The spinning busy indicator: twelve rounded bars in a circle whose colours run round it in a
// wave, forward from the start colour to the finish colour, then back toward the disabled colour.
#pragma once
#include <QColor>
#include <QImage>
#include <QSize>
#include <QWidget>
#include <array>
#include <functional>

class QPainter;
class QTimer;
class TxInfiniteProgress;

// The three colours as ARGB values, by index: 0 disabled, 1 active start, 2 active finish.
class TProgressColors
{
public:
    QRgb Color(int Index) const { return FColors.at(size_t(Index)); }
    void SetColor(int Index, QRgb Value) { FColors.at(size_t(Index)) = Value; }
    QRgb Disabled() const { return Color(0); }
    void SetDisabled(QRgb Value) { SetColor(0, Value); }
    QRgb ActiveStart() const { return Color(1); }
    void SetActiveStart(QRgb Value) { SetColor(1, Value); }
    QRgb ActiveFinish() const { return Color(2); }
    void SetActiveFinish(QRgb Value) { SetColor(2, Value); }

private:
    std::array<QRgb, 3> FColors{0xFFC0C0C0u, 0xFFC0C0C0u, 0xFF0000FFu};
};

class TSegment
{
public:
    // Takes the colour of the current step toward the wave's target (Dir +1: start to finish,
    // else finish to disabled) and advances; false once the seventh step is done.
    bool StepIt(int Dir);

    QRgb FColor = 0; // transparent black until the indicator is first (de)activated
    TxInfiniteProgress *FOwner = nullptr;
    int FStep = 0;
};

// Paints the background in place of the plain colour.
using TDrawBackgroundEvent =
    std::function<void(TxInfiniteProgress *Sender, QPainter &Canvas, const QRect &ARect)>;

class TxInfiniteProgress : public QWidget
{
    Q_OBJECT
public:
    explicit TxInfiniteProgress(QWidget *AOwner = nullptr);
    ~TxInfiniteProgress() override;

    static constexpr int SegmentCount = 12;

    // The timer period is a sixth of the value given; reading gives the period.
    int Interval() const { return FInterval; }
    void SetInterval(int Value);
    // Sets every bar to the start (active) or disabled colour; the wave runs while active.
    bool Active() const;
    void SetActive(bool Value);
    TProgressColors &Colors() { return FColors; }
    // Background behind the bars, painted opaque.
    QColor Color() const { return FColor; }
    void SetColor(const QColor &Value);

    TDrawBackgroundEvent OnDrawBackground;

    // One tick of the animation.
    void StepTimer();

    // Bar width (width) and the length of its straight part (height).
    QSize SegSize() const { return FSegSize; }
    const TSegment &Segment(int Index) const { return FSegments.at(size_t(Index)); }
    int CurSegment() const { return FCurSegment; }
    int Dir() const { return FDir; }

protected:
    void paintEvent(QPaintEvent *Event) override;
    void resizeEvent(QResizeEvent *Event) override;

private:
    void PaintSegment(QPainter &Graphics, int Index);

    std::array<TSegment, SegmentCount> FSegments;
    int FCurSegment = 0;
    QSize FSegSize;
    int FInterval = 0;
    int FDir = 1;
    QTimer *FTimer;
    TProgressColors FColors;
    QImage FBmp;
    QColor FColor = Qt::white;
};

// The object behind an entry of the file-filter combo box.
class TFileFilterItem
{
public:
    // The extension list of the entry ("xml;xmp;xaf"), "*" for all files.
    QString Filter() const { return FFilter; }
    void SetFilter(const QString &Value) { FFilter = Value; }
    // Image in the filter image list; -1 for none.
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int Value) { FImageIndex = Value; }

    std::function<void(TFileFilterItem *Sender)> OnClick;

private:
    QString FFilter;
    int FImageIndex = -1;
};
