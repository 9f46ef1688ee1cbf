#pragma once
// Stands in for the PDF join of a combining batch: it records every part it is handed (its name,
// whether it exists and opens without a password, its text) and writes the first part as the
// joined file.
// The join is unregistered again when the recorder goes.

#include "Converter/Core/Formats/PDF/xPDF7.h"
#include "Converter/Core/cmTask.h"
#include "TestSupport.h"

#include <QFileInfo>
#include <QStringList>

namespace testsupport {

class TPdfJoinRecorder
{
public:
    TPdfJoinRecorder()
    {
        Parts().clear();
        Texts().clear();
        Missing().clear();
        Plain() = true;
        ConverterManager().UnregisterCombine(QStringLiteral("PDF"));
        ConverterManager().RegisterCombine(QStringLiteral("PDF"), [](TCustomTask *Task, const QString &Dest) {
            for (const TCombineFile &f : *Task->CombineFiles()) {
                Parts() << f.FileName;
                if (!QFileInfo::exists(f.FileName))
                    Missing() << f.FileName;
                TxPDF check;
                Plain() = Plain() && check.LoadFromFile(f.FileName) > 0 && !check.Encrypted();
                Texts() << runTool(QStringLiteral("pdftotext"), {f.FileName, QStringLiteral("-")}).Out;
            }
            return writeAll(Dest, readAll(Parts().value(0))) ? crOK : crSkip;
        });
    }
    ~TPdfJoinRecorder() { ConverterManager().UnregisterCombine(QStringLiteral("PDF")); }
    TPdfJoinRecorder(const TPdfJoinRecorder &) = delete;
    TPdfJoinRecorder &operator=(const TPdfJoinRecorder &) = delete;

    // The join function cannot capture, so what it records lives here.
    static QStringList &Parts()
    {
        static QStringList parts;
        return parts;
    }
    static QStringList &Texts()
    {
        static QStringList texts;
        return texts;
    }
    // Parts handed to the join that did not exist.
    static QStringList &Missing()
    {
        static QStringList missing;
        return missing;
    }
    static bool &Plain()
    {
        static bool plain = true;
        return plain;
    }
};

} // namespace testsupport
