// The base of the tasks that render HTML: turns the converter's source (a local HTML file, an
// Internet shortcut, an http or https address, a compiled help file) into one local HTML file,
// then lets the subclass render it. Also resolves references against the input's location.
#pragma once
#include "Converter/Core/cmTask.h"

#include <QString>

class THTMLConvertProperties;
class THTMLExtension;

class TCustomHTMLTask : public TCustomTask
{
public:
    using TCustomTask::TCustomTask;

    TConvertResult Convert(const QString &Source, const QString &Dest, PCustomInfo CustomInfo) override;

    // --- Virtual operations
    // Renders the prepared HTML file (empty when a host event supplies the HTML).
    virtual TConvertResult InternalConvert(const QString &FileName, const QString &Dest) = 0;
    virtual bool ExtensionToHTML(THTMLExtension &Extension, QString &Src, QString &Dest);
    virtual void BeforeInternalConvert(QString &, const QStringList &) {}
    virtual bool EnlargeImages() { return false; }
    // The pages of a compiled help file rendered and joined into Dest.
    virtual TConvertResult ConvertCHM(const QString &Source, const QString &Dest);

    // Link against URLRoot: "//" links become https; without Encode the result is decoded and a
    // resolved "file:" address becomes a local path.
    QString ResolveURL(const QString &Link, bool Encode) const;
    THTMLConvertProperties *HTMLProperties() const;
    QString URLRoot() const { return FURLRoot; }
    void SetURLRoot(const QString &Value) { FURLRoot = Value; }
    // True when URLRoot is a web address: such a page never reads local files.
    bool IsRemoteRoot() const;

    // The "URL" value of the "InternetShortcut" section of an Internet shortcut file; empty
    // when absent. Values are taken whole (commas included).
    static QString ReadURLFromShortcut(const QString &FileName);
    static bool IsUTF16File(const QString &FileName);
    static bool ConvertUTF16ToUTF8(const QString &Src, const QString &Dest);

    QString NewDest;

protected:
    QString FURLRoot;
};
