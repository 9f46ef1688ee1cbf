/*
 * Copies, applies and stores the values of a file filter. Assign works between two filters,
 * AssignTo hands the values to a TAdvancedFileFilter, and saving and loading walk one shared
 * property list. A new value needs its own line in Assign and AssignTo, while the ini methods work
 * from the declared properties.
 */
#include "Converter/Core/Formats/FilterProp.h"

#include "Common/FileFilter.h"
#include "Common/cmProp.h"

namespace {

const TPropertyList &filterPropertyList(const TFilterProperties &Filter)
{
    // Built on the first call from that call's filter and reused for later ones, so it must
    // describe the class and not one object's values.
    static const TPropertyList list = [&Filter] {
        TPropertyList l;
        GetPersistentPropertyList(&Filter, l);
        return l;
    }();
    return list;
}

} // namespace

TFilterProperties::TFilterProperties(const QString &Extensions, QObject *Parent)
    : TPersistent(Parent), FExtensions(Extensions)
{
}

void TFilterProperties::Assign(TPersistent *Source)
{
    if (auto *f = qobject_cast<TFilterProperties *>(Source)) {
        FExtensions = f->FExtensions;
        FSizeLessThan = f->FSizeLessThan;
        FSizeMoreThan = f->FSizeMoreThan;
        FDateNewerThan = f->FDateNewerThan;
        FDateOlderThan = f->FDateOlderThan;
        FNameContains = f->FNameContains;
        FNameNotContains = f->FNameNotContains;
        return;
    }
    TPersistent::Assign(Source);
}

void TFilterProperties::AssignTo(TAdvancedFileFilter &Filter) const
{
    Filter.SetExt(FExtensions);
    TAdvancedFilterConditions &advanced = Filter.Advanced();
    advanced.FileName().SetContains(FNameContains);
    advanced.FileName().SetNotContains(FNameNotContains);
    advanced.Size().SetLessThan(FSizeLessThan);
    advanced.Size().SetMoreThan(FSizeMoreThan);
    advanced.Date().SetNewerThan(FDateNewerThan);
    advanced.Date().SetOlderThan(FDateOlderThan);
}

bool TFilterProperties::AdvancedUsed() const
{
    // Extensions do not count here: a filter with only "*.txt" answers false.
    return !FSizeLessThan.isEmpty() || !FSizeMoreThan.isEmpty() || !FNameContains.isEmpty() ||
           !FNameNotContains.isEmpty() || FDateNewerThan != 0 || FDateOlderThan != 0;
}

QString TFilterProperties::Caption() const
{
    // "*.txt" becomes "(*.txt)".
    if (FExtensions.isEmpty() || FExtensions == QLatin1String("*") || FExtensions == QLatin1String("*.*"))
        return QString();
    return u'(' + FExtensions + u')';
}

void TFilterProperties::SaveToIni(const IXMLIniPtr &Ini) const
{
    SavePropertiesToIni(Ini, filterPropertyList(*this), this);
}

void TFilterProperties::LoadFromIni(const IXMLIniPtr &Ini)
{
    LoadPropertiesFromIni(Ini, filterPropertyList(*this), this);
}
