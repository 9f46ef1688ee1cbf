// The application object of XML conversion: also accepts JSON files.
#pragma once
#include "Converter/Core/dmProject.h"

class TXMLProjectData : public TProjectData
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TXMLProjectData(QObject *AOwner = nullptr) : TProjectData(AOwner) {}

    // The inherited test, or content that looks like JSON.
    bool CanConvertFile(const QString &FileName, QString &Product) override;
};

// Registration of this unit: the default configuration name of XML conversion and no caption in
// front of the convert toolbar.
void registerXMLProjectData();
