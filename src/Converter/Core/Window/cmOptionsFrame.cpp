#include "Converter/Core/Window/cmOptionsFrame.h"

#include <QVBoxLayout>

TCommonOptionsFrame::TCommonOptionsFrame(QWidget *AOwner) : TCommonFrame(AOwner)
{
    setFrameShape(QFrame::NoFrame);
    FPanel = new QFrame(this);
    FPanel->setObjectName(QStringLiteral("pnMain"));
    FPanel->setFrameShape(QFrame::NoFrame);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FPanel);
}
