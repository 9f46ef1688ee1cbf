// The wizard's page list: page captions, grouped under category headers when a caption has the
// form Category\Title. Pages of a category are shown only while the current page belongs to it.
#pragma once
#include <QColor>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <functional>

class TxmlNode;

class TxWizardBox : public QWidget
{
    Q_OBJECT
public:
    // OldIndex and NewIndex are list indexes; Allow starts true.
    using TChangingEvent = std::function<void(TxWizardBox *Sender, int OldIndex, bool &Allow, int NewIndex)>;

    static constexpr int RowHeight = 32;
    static constexpr int TopMargin = 16;
    static constexpr int TextLeft = 24;
    static constexpr int Indent = 16;

    explicit TxWizardBox(QWidget *AOwner = nullptr);

    // Replaces the list by page captions with their page elements, then groups them.
    void SetPages(const QList<QPair<QString, TxmlNode *>> &Pages);
    void Clear();
    // The list after grouping: headers have no page element.
    int Count() const { return int(FPages.size()); }
    QString Caption(int Index) const { return FPages.at(Index).first; }
    TxmlNode *Page(int Index) const { return FPages.at(Index).second; }
    bool IsHeader(int Index) const { return FPageProp.value(Index) == 1; }
    // List position of a page element; -1 when it is not listed.
    int IndexOfPage(const TxmlNode *Page) const;

    int PageIndex() const { return FPageIndex; }
    // Sets the current entry without raising the events.
    void SetPageIndex(int Index);
    // What a click does: asks OnChanging, then makes the entry current and raises OnChange.
    // False when the change was refused.
    bool ChangePageIndex(int Index);

    // Rows shown now, as list indexes, top to bottom.
    QList<int> VisibleRows() const { return FIndexes; }
    // The list index of the row at a point of the control; -1 for none.
    int IndexAt(const QPoint &Pos) const;

    std::function<void(TxWizardBox *Sender)> OnChange;
    TChangingEvent OnChanging;
    // Raised after the background was drawn.
    std::function<void(TxWizardBox *Sender, QPainter &Painter)> OnPaintBackground;

    QColor BackgroundColor() const { return FBackgroundColor; }
    void SetBackgroundColor(const QColor &C);
    void SetInactiveFontColor(const QColor &C);
    void SetActiveFontColor(const QColor &C);

protected:
    void paintEvent(QPaintEvent *Event) override;
    void mousePressEvent(QMouseEvent *Event) override;

private:
    // The category of a caption (empty without one) and its title.
    static QString CategoryOf(const QString &Caption);
    static QString TitleOf(const QString &Caption);
    QString CurrentCategory() const;
    void UpdateVisibleRows();

    int FPageIndex = -1;
    QList<QPair<QString, TxmlNode *>> FPages;
    QPixmap FBitmap;
    QPixmap FBackground;
    QColor FBackgroundColor = Qt::white;
    QColor FInactiveFontColor = Qt::black;
    QColor FActiveFontColor = Qt::black;
    QColor FBorderColor = QColor(0xD3, 0xD3, 0xD3);
    QList<int> FIndexes;
    QList<char> FPageProp; // 1 = a category header
};
