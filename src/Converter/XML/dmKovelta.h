// This product's application object and its start-up values: the configuration "Kovelta" and
// the highlight tasks registered under the codes 0 and 7.
#pragma once
#include "Converter/XML/dmXML.h"

class TKoveltaProjectData : public TXMLProjectData
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TKoveltaProjectData(QObject *AOwner = nullptr) : TXMLProjectData(AOwner) {}
};

// Registration of this unit; runs after registerXMLProjectData and before the highlight tasks
// register.
void registerKoveltaProjectData();
