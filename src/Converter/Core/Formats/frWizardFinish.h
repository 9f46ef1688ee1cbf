// The last page of a conversion wizard ("Finish"): a summary of the chosen options, the switches
// for deleting the sources and opening the destination, the processed-files dialog, and the
// command file that repeats the conversion from a command line.
#pragma once
#include "Converter/Core/Wizard/cmWizardFrame.h"

#include <QByteArray>

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;

// The command file: "chcp 65001", then the quoted program, the source argument (quoted already),
// the key text and, when given, Params; UTF-8 without byte-order mark, CR LF after each line.
// The second line is read by a command interpreter: each "%" is doubled, and a program or source
// path holding '"', CR or LF raises std::invalid_argument.
QByteArray CommandFileText(const QString &Program, const QString &Source, const QString &Keys,
                           const QString &Params);

class TFinishWizardFrame : public TCommonWizardFrame
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TFinishWizardFrame(QWidget *AOwner = nullptr);

    void Load() override;
    void Save() override;

    // The quoted absolute path of the one file of the list, else the quoted base folder with a
    // trailing "/".
    virtual QString SourceArgument();
    // "-r" when the destination is an existing folder or ends with "/", or an entry of the list
    // lies in a subfolder of its base folder; else empty.
    virtual QString ParamsArgument();

    // "Create command (bat) file ...": asks for a name ("Convert.bat"), then SaveCommandFile.
    void CreateCommandFile();
    // Writes the command file of the option set whole (".bat" added to a name without extension);
    // a refused source, a value the key text cannot carry or a write error is shown and nothing is
    // written. The key table is bound to the option set only for the generation.
    bool SaveCommandFile(const QString &FileName);
    // "More options...": the processed-files dialog.
    void MoreOptions();

    QLabel *lbReady = nullptr;
    QScrollArea *pnOptions = nullptr;
    QLabel *lbSummary = nullptr;
    QWidget *pnCheck = nullptr;
    QCheckBox *cbDeleteOriginals = nullptr;
    QCheckBox *cbOpenDestination = nullptr;
    QPushButton *btnSaveBat = nullptr;
    QLabel *lbMoreOptions = nullptr;

private:
    // A click on a switch: save, then load again so that the summary follows.
    void switchClicked();
};

void registerWizardFinish();
