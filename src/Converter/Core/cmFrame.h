// Base of every frame the main window docks: ties the frame to the message bus so that it
// re-translates itself on a language change and hears when a conversion starts and stops.
#pragma once
#include <QFrame>

// Value carried by the bus subject "frame.notify".
enum TConverterNotify { cnStartConvert = 0, cnStopConvert = 1 };

class TCommonFrame : public QFrame
{
    Q_OBJECT
public:
    explicit TCommonFrame(QWidget *AOwner = nullptr);
    ~TCommonFrame() override;

    virtual void Notify(TConverterNotify Event);
    virtual void Translate();
};
