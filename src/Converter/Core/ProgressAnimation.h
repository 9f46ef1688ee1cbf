// The animation of the progress window: a row of triangles pointing right over which a green
// wave runs from left to right.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QWidget>
#include <memory>
#include <vector>

class QTimer;

class TTriangle
{
public:
    // Step 0 to 15; the colour goes from the button face toward pure green.
    int FStep = 0;
    QColor FCurrentColor;
};

class TTriangles
{
public:
    TTriangles(int ACount, int ASize);
    int Count() const { return int(FList.size()); }
    int Size() const { return FSize; }
    void SetSize(int Value) { FSize = Value; }
    TTriangle &operator[](int Index) { return *FList[size_t(Index)]; }
    const TTriangle &operator[](int Index) const { return *FList[size_t(Index)]; }

private:
    std::vector<std::unique_ptr<TTriangle>> FList;
    int FSize;
};

class TProgressAnimation : public QWidget
{
    Q_OBJECT
public:
    static constexpr int TriangleCount = 5;
    static constexpr int TriangleSize = 32;
    static constexpr int Steps = 16;
    static constexpr int Interval = 100; // milliseconds per step

    explicit TProgressAnimation(QWidget *Parent = nullptr);
    ~TProgressAnimation() override;

    // The timer runs.
    bool Active() const;
    void SetActive(bool Value);
    const QPixmap &Bkgnd() const { return FBkgnd; }
    // A copy is kept.
    void SetBkgnd(const QPixmap &Value);
    const TTriangles &Triangles() const { return *FTriangles; }

    // Advances every triangle one step (modulo 16) and repaints; the timer calls it.
    void Tick();
    // Face mixed toward 0x00FF00 by Step / 16 in each channel.
    static QColor StepColor(const QColor &Face, int Step);
    // Left edge of triangle Index for a control of Width pixels.
    int TriangleLeft(int Index, int Width) const;

protected:
    void paintEvent(QPaintEvent *Event) override;

private:
    void setStep(TTriangle &T, int Step) const;

    QTimer *FTimer;
    std::unique_ptr<TTriangles> FTriangles;
    QPixmap FBkgnd;
};
