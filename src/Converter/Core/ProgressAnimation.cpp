/*
 * A timer-driven widget that paints a row of coloured triangles. Each Tick advances the triangles'
 * steps, stores the matching colours and requests a repaint; paintEvent only draws what is stored.
 * Stopping the timer therefore freezes the wave where it stands, and starting it again continues
 * from there.
 */
#include "Converter/Core/ProgressAnimation.h"

#include <QPainter>
#include <QPolygon>
#include <QTimer>

TTriangles::TTriangles(int ACount, int ASize) : FSize(ASize)
{
    for (int i = 0; i < ACount; ++i)
        FList.push_back(std::make_unique<TTriangle>());
}

TProgressAnimation::TProgressAnimation(QWidget *Parent)
    : QWidget(Parent), FTimer(new QTimer(this)),
      FTriangles(std::make_unique<TTriangles>(TriangleCount, TriangleSize))
{
    FTimer->setInterval(Interval);
    connect(FTimer, &QTimer::timeout, this, &TProgressAnimation::Tick);
    // The wave starts at the left end: triangle i begins at step 4 - i.
    for (int i = 0; i < FTriangles->Count(); ++i)
        setStep((*FTriangles)[i], ((4 - i) % Steps + Steps) % Steps);
}

TProgressAnimation::~TProgressAnimation() = default;

bool TProgressAnimation::Active() const
{
    return FTimer->isActive();
}

void TProgressAnimation::SetActive(bool Value)
{
    if (Value)
        FTimer->start();
    else
        FTimer->stop();
}

void TProgressAnimation::SetBkgnd(const QPixmap &Value)
{
    FBkgnd = Value.copy();
    update();
}

// Integer mix per channel. A face channel of 240 at step 4 gives 240 - 240 * 4 / 16 = 180 for red
// and 240 + 15 * 4 / 16 = 243 for green. Steps end at 15, so the full green of step 16 isn't
// reached.
QColor TProgressAnimation::StepColor(const QColor &Face, int Step)
{
    const auto mix = [Step](int From, int To) { return From + (To - From) * Step / Steps; };
    return QColor(mix(Face.red(), 0), mix(Face.green(), 255), mix(Face.blue(), 0));
}

void TProgressAnimation::setStep(TTriangle &T, int Step) const
{
    T.FStep = Step;
    T.FCurrentColor = StepColor(palette().color(QPalette::Button), Step);
}

void TProgressAnimation::Tick()
{
    for (int i = 0; i < FTriangles->Count(); ++i) {
        TTriangle &t = (*FTriangles)[i];
        // All triangles move together, which keeps the one-step lag between neighbours: 4 3 2 1 0
        // becomes 5 4 3 2 1. After 15 a triangle drops straight back to the face colour.
        setStep(t, (t.FStep + 1) % Steps);
    }
    update();
}

// Centres the row. With five triangles of 32 the pitch is 48 and the row 4 * 48 + 32 = 224 wide,
// so in a width of 300 the left edges start at 38, then 86. Below 224 the first edge turns
// negative and both ends are cut.
int TProgressAnimation::TriangleLeft(int Index, int Width) const
{
    const int size = FTriangles->Size();
    const int step = size * 3 / 2;
    const int row = (FTriangles->Count() - 1) * step + size;
    return (Width - row) / 2 + Index * step;
}

void TProgressAnimation::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (!FBkgnd.isNull())
        p.drawPixmap(0, 0, FBkgnd);
    else
        p.fillRect(rect(), palette().color(backgroundRole()));
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(palette().color(QPalette::Dark));
    const int size = FTriangles->Size();
    // 16 is half of TriangleSize, which centres the row vertically.
    const int top = height() / 2 - 16;
    for (int i = 0; i < FTriangles->Count(); ++i) {
        const int left = TriangleLeft(i, width());
        const QPolygon shape(
            {QPoint(left, top), QPoint(left + size, top + size / 2), QPoint(left, top + size)});
        p.setBrush((*FTriangles)[i].FCurrentColor);
        p.drawPolygon(shape);
    }
}
