/*
 * Draws a ring of bars that change colour one after another while a timer runs. Each tick moves
 * the current segment one step through its fade; when the fade is done the next segment takes
 * over, and after a full round the direction flips. Stepping only changes colours and requests a
 * repaint. Painting composes the background and the bars in a back buffer, then copies it to the
 * widget, with bar sizes computed on resize.
 */
#include "Converter/Core/Window/xInfiniteProgress.h"

#include "Common/xFileUtil.h"
#include "Converter/Core/Formats/CommentProp.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <algorithm>
#include <numbers>

namespace {

constexpr int SegmentSteps = 6;

// Step 0 gives From and step SegmentSteps gives To; from 0 to 60, step 3 gives 30.
int channelStep(int From, int To, int Step)
{
    return From + MulDiv(To - From, Step, SegmentSteps);
}

} // namespace

// Direction 1 fades from the active start colour to the active finish colour, the other direction
// from there to the disabled colour.
bool TSegment::StepIt(int Dir)
{
    const TProgressColors &colors = FOwner->Colors();
    const QRgb from = Dir == 1 ? colors.ActiveStart() : colors.ActiveFinish();
    const QRgb to = Dir == 1 ? colors.ActiveFinish() : colors.Disabled();
    FColor = qRgba(channelStep(qRed(from), qRed(to), FStep), channelStep(qGreen(from), qGreen(to), FStep),
                   channelStep(qBlue(from), qBlue(to), FStep), 255);
    // A fade from step 0 takes seven calls, 0 to 6, because both end colours are shown. The last
    // call resets the step and returns false, which tells StepTimer to move on.
    if (++FStep > SegmentSteps) {
        FStep = 0;
        return false;
    }
    return true;
}

TxInfiniteProgress::TxInfiniteProgress(QWidget *AOwner) : QWidget(AOwner), FTimer(new QTimer(this))
{
    // StepIt reads the colours through this pointer, so it must be set before the timer can tick.
    for (TSegment &segment : FSegments)
        segment.FOwner = this;
    connect(FTimer, &QTimer::timeout, this, &TxInfiniteProgress::StepTimer);
    // The back buffer covers every pixel, so Qt need not erase first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    SetInterval(64);
}

TxInfiniteProgress::~TxInfiniteProgress() = default;

void TxInfiniteProgress::SetInterval(int Value)
{
    // Value is the time for a group of steps, while the timer and FInterval use a single step: 64
    // / 6 gives 10 ms. Values below 6 give 0, which makes the timer fire as fast as the event loop
    // allows.
    FInterval = Value / SegmentSteps;
    FTimer->setInterval(FInterval);
}

bool TxInfiniteProgress::Active() const
{
    return FTimer->isActive();
}

void TxInfiniteProgress::SetActive(bool Value)
{
    // Stopped first, so an already running timer starts a fresh interval. Only colours are reset;
    // step, segment and direction carry over.
    FTimer->stop();
    const QRgb color = Value ? FColors.ActiveStart() : FColors.Disabled();
    for (TSegment &segment : FSegments)
        segment.FColor = color;
    update();
    if (Value)
        FTimer->start();
}

void TxInfiniteProgress::SetColor(const QColor &Value)
{
    FColor = Value;
    update();
}

void TxInfiniteProgress::StepTimer()
{
    if (!FSegments.at(size_t(FCurSegment)).StepIt(FDir)) {
        // After the last segment the round starts again at the first with the other pair of
        // colours.
        if (++FCurSegment >= SegmentCount) {
            FDir = -FDir;
            FCurSegment = 0;
        }
    }
    update();
}

void TxInfiniteProgress::resizeEvent(QResizeEvent *Event)
{
    QWidget::resizeEvent(Event);
    FBmp = QImage(size(), QImage::Format_ARGB32_Premultiplied);
    // A side of 100 gives 10.6, rounded to 11 and lowered to 10, with a height of 15. The width
    // must be even so that the integer w / 2 in PaintSegment is exactly half.
    const double s = std::min(width(), height()) / std::numbers::pi / 3;
    int w = std::max(RoundHalfEven(s), 2);
    if (w % 2 != 0)
        --w;
    FSegSize = QSize(w, MulDiv(w, 3, 2));
}

void TxInfiniteProgress::paintEvent(QPaintEvent *)
{
    if (FBmp.size() != size())
        FBmp = QImage(size(), QImage::Format_ARGB32_Premultiplied);
    // A widget without area has a null buffer, which can't be painted on.
    if (FBmp.isNull())
        return;
    {
        // The block ends this painter before the buffer is drawn on the widget.
        QPainter canvas(&FBmp);
        // The buffer still holds the previous frame, so a handler has to cover the whole
        // rectangle.
        if (OnDrawBackground)
            OnDrawBackground(this, canvas, rect());
        else
            canvas.fillRect(rect(), QColor(FColor.red(), FColor.green(), FColor.blue()));
        canvas.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        for (int i = 0; i < SegmentCount; ++i)
            PaintSegment(canvas, i);
    }
    QPainter painter(this);
    painter.drawImage(0, 0, FBmp);
}

void TxInfiniteProgress::PaintSegment(QPainter &Graphics, int Index)
{
    const int w = FSegSize.width();
    const int h = FSegSize.height();
    // The radius at which twelve bars of width w stand a fifth of a bar apart.
    const double r = w * 1.2 * SegmentCount / std::numbers::pi / 2;
    const double x0 = -(w / 2);
    // Puts the centre of the lower disc at distance r: with w = 10 and h = 15, r is about 22.9 and
    // the bar reaches from -42.9 to -17.9.
    const double y0 = -r - (w / 2) - h;

    // A capsule pointing up from the origin: two half discs and the straight part between them.
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    const QRectF top(x0, y0, w, w);
    // Qt counts angles anticlockwise from three o'clock, so -180 from the left end runs over the
    // top; the lower arc starts at the right and runs underneath.
    path.arcMoveTo(top, 180);
    path.arcTo(top, 180, -180);
    path.closeSubpath();
    path.addRect(QRectF(x0, y0 + (w / 2), w, h));
    const QRectF bottom(x0, y0 + h, w, w);
    path.arcMoveTo(bottom, 0);
    path.arcTo(bottom, 0, -180);
    path.closeSubpath();

    // Saving and restoring keeps one bar's rotation from adding to the next.
    Graphics.save();
    // Moving the origin to the centre must come before rotating, or the bars would turn about the
    // corner.
    Graphics.translate(width() / 2, height() / 2);
    Graphics.rotate(Index * 30.0);
    Graphics.fillPath(path, QColor::fromRgba(FSegments.at(size_t(Index)).FColor));
    Graphics.restore();
}
