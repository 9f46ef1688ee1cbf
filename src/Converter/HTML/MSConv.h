// Conversions between RTF and other word-processor formats, standing in for the system's text
// converters: a fixed list of the formats the word processor (xWordUtils) reads and writes, one
// conversion at a time.
#pragma once
#include <QString>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

class QIODevice;

// Codes: 1 the word processor is not installed, 4 no converter for the file, 5 a conversion is
// already running, 7 the process runs as a system service; -1 the word processor gave no result.
class EMSConverterException : public std::runtime_error
{
public:
    // Without a message: "Converter error " and the code.
    explicit EMSConverterException(int Code, const QString &Message = QString());
    int Code() const { return FCode; }

private:
    int FCode;
};

class TMSConverter;
class TMSConverterList;

// Raised while a conversion runs (about every 50 ms, 0 until it ends with 100).
using TMSConverterProgress = std::function<void(TMSConverter *Converter, int Percent)>;

// One format: its class name, display name, space-separated extensions and the word processor's
// filter name for it.
class TMSConverter
{
public:
    TMSConverter(TMSConverterList *Owner, const QString &ConvClass, const QString &Name,
                 const QString &Extensions, const QString &FilterName);

    // False when the file does not exist.
    bool IsFormatCorrect(const QString &FileName) const;
    // The foreign file read as RTF into Stream.
    void ConvertToRTF(const QString &FileName, QIODevice &Stream, const TMSConverterProgress &Progress);
    // The RTF in Stream (from its position on) written to FileName in this format.
    void ConvertFromRTF(const QString &FileName, QIODevice &Stream, const TMSConverterProgress &Progress);

    const QString &Extensions() const { return FExtensions; }
    const QString &Name() const { return FName; }
    const QString &Filter() const { return FFilter; } // the extensions as "*.a;*.b"
    const QString &ConvClass() const { return FConvClass; }
    const QString &FilterName() const { return FFilterName; }
    TMSConverterList *Owner() const { return FOwner; }

private:
    QString FExtensions;
    QString FName;
    QString FFilter;
    TMSConverterList *FOwner;
    QString FConvClass;
    QString FFilterName;
};

class TMSConverterList
{
public:
    enum TKind { ckImport, ckExport };
    explicit TMSConverterList(TKind Kind);

    // The first converter listing the file's extension: for reading, the HTML class or one whose
    // format test passes; for writing, any. RealExt plays no part.
    TMSConverter *Find(const QString &FileName, const QString &RealExt = QString()) const;
    // The converter of that class, or whose extensions are exactly ConvClass (ignoring case).
    TMSConverter *FindConvClass(const QString &ConvClass) const;
    // Every extension once, each followed by ";".
    QString GetFilter();
    int Count() const { return int(FList.size()); }
    TMSConverter *Item(int Index) const { return FList[size_t(Index)].get(); }

private:
    TKind FKind;
    std::vector<std::unique_ptr<TMSConverter>> FList;
    QString FFilter;
};

class TMSConverters
{
public:
    // There is no registry here: UseRegistry changes nothing.
    explicit TMSConverters(bool UseRegistry = true);
    ~TMSConverters();

    // A foreign file into RTF written to Stream, with the converter of ConvClass when given, else
    // the first that takes the file. Raises EMSConverterException.
    void ConvertToRTF(const QString &FileName, QIODevice &Stream, const TMSConverterProgress &Progress = {},
                      const QString &ConvClass = QString());
    // The RTF in Stream written to FileName by an export converter. Raises EMSConverterException.
    void ConvertFromRTF(const QString &FileName, QIODevice &Stream, const TMSConverterProgress &Progress = {},
                        const QString &ConvClass = QString());

    TMSConverterList *ImportConverters();
    TMSConverterList *ExportConverters();

private:
    std::unique_ptr<TMSConverterList> FExportConverters;
    std::unique_ptr<TMSConverterList> FImportConverters;
};
