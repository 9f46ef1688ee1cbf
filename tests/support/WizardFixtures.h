// Fakes of the wizard page tests: a wizard that runs a test's steps instead of waiting for a user,
// a recording prompter, and a file picker that answers with prepared choices.
#pragma once
#include "Common/xXML.h"
#include "Converter/Core/FilePicker.h"
#include "Converter/Core/Prompter.h"
#include "Converter/Core/Wizard/cmWizard.h"

#include <QPushButton>
#include <QStringList>
#include <functional>
#include <memory>

// No meta-object of its own: a test that needs one made by class derives with Q_OBJECT.
class TDrivenPageWizard : public TCustomWizard
{
public:
    explicit TDrivenPageWizard(QWidget *AOwner = nullptr) : TCustomWizard(AOwner) {}
    // Runs while the wizard is "shown"; the last one a test set drives every wizard made by class.
    static std::function<void(TDrivenPageWizard &)> &NextDrive()
    {
        static std::function<void(TDrivenPageWizard &)> drive;
        return drive;
    }
    std::function<void(TDrivenPageWizard &)> Drive;

    template <class T> T *Page() const { return qobject_cast<T *>(CurrentFrame()); }
    bool NextEnabled() const { return bnNext->isEnabled(); }
    bool StartEnabled() const { return bnFinish->isEnabled(); }

protected:
    int ShowModal() override
    {
        // Shown without a loop of its own, so that clicks and keys reach its widgets.
        show();
        if (Drive)
            Drive(*this);
        else if (NextDrive())
            NextDrive()(*this);
        hide();
        return result();
    }
};

// Runs a wizard over Xml (a "wizard" element) for the option set; true when Start was pressed.
inline bool RunDrivenWizard(const QByteArray &Xml, TCustomProperties *Properties,
                            std::function<void(TDrivenPageWizard &)> Drive)
{
    const std::unique_ptr<TxmlNode> tree = LoadXMLBytes(Xml);
    TDrivenPageWizard wizard;
    wizard.Drive = std::move(Drive);
    wizard.Build(tree.get(), nullptr);
    return wizard.Execute(Properties);
}

class TRecordingPrompter : public IPrompter
{
public:
    void ShowMessage(const QString &Text, TMsgDlgType) override { Messages.append(Text); }
    QStringList Messages;
};

// Answers the folder, open and save dialogs with prepared choices (empty: the user cancelled),
// recording what each was asked with.
class TChoicePicker : public IFilePicker
{
public:
    bool BrowseForFolder(QWidget *, const QString &Caption, QString &Folder) override
    {
        return answer(Caption, QString(), Folder, Folders);
    }
    bool OpenFileName(QWidget *, const QString &Caption, const QString &Filter, QString &FileName) override
    {
        return answer(Caption, Filter, FileName, Opens);
    }
    bool SaveFileName(QWidget *, const QString &Caption, const QString &Filter, const QString &,
                      QString &FileName) override
    {
        return answer(Caption, Filter, FileName, Saves);
    }
    QStringList Folders, Opens, Saves; // answers, taken in turn
    QStringList Captions, Filters, Proposed;

private:
    bool answer(const QString &Caption, const QString &Filter, QString &Value, QStringList &Answers)
    {
        Captions.append(Caption);
        Filters.append(Filter);
        Proposed.append(Value);
        const QString choice = Answers.isEmpty() ? QString() : Answers.takeFirst();
        if (choice.isEmpty())
            return false;
        Value = choice;
        return true;
    }
};
