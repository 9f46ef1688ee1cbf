/*
 * Keeps a list of named stylesheet texts with "name=value" macro lines, stores them as XML
 * elements, and shows them as HTML. Loading and saving walk the same element layout, the list
 * handling the "filter" elements and each filter its own content. Applying the list runs through
 * the filters in order; each one fills its macros into a working stylesheet on first use and keeps
 * that text. Replacing the stylesheet, assigning or loading empties the kept text, so that the
 * next Apply builds it anew.
 */
#include "Converter/XML/XMLFilters.h"

#include "Common/TemplateEngine.h"
#include "Common/xXML.h"
#include "Platform/GetText.h"

namespace {

QString lineName(const QString &Line)
{
    // Only the first '=' separates, so a value may hold more of them: "a=b=c" gives the name "a"
    // and the value "b=c". A line without '=' is all name.
    const qsizetype eq = Line.indexOf(u'=');
    return eq < 0 ? Line : Line.left(eq);
}

QString lineValue(const QString &Line)
{
    const qsizetype eq = Line.indexOf(u'=');
    return eq < 0 ? QString() : Line.mid(eq + 1);
}

QString macroList(const QStringList &Macros)
{
    if (Macros.isEmpty())
        return QString();
    QString s = QStringLiteral("<ul>");
    for (const QString &line : Macros)
        s += QStringLiteral("<li>") + line;
    return s + QStringLiteral("</ul>");
}

} // namespace

// --- TXMLFilter

void TXMLFilter::SetXSLT(const QString &Value)
{
    FXSLT = Value;
    // Without this, Apply would go on using the text made from the former stylesheet.
    FWorkXSLT.clear();
}

void TXMLFilter::Assign(TPersistent *Source)
{
    auto *src = qobject_cast<TXMLFilter *>(Source);
    if (!src) {
        TPersistent::Assign(Source);
        return;
    }
    FCaption = src->FCaption;
    FXSLT = src->FXSLT;
    FMacros = src->FMacros;
    FWorkXSLT.clear();
}

void TXMLFilter::LoadFromNode(const IXMLNodePtr &Node)
{
    FCaption = Node->GetValues(QStringLiteral("caption"));
    FWorkXSLT.clear();
    // The first "xslt" child counts; when there is none, the former stylesheet stays, whereas
    // caption and macros are replaced in any case.
    for (int i = 0; i < Node->Count(); ++i) {
        const IXMLNodePtr child = Node->GetNode(i);
        if (child->IsName(QStringLiteral("xslt"))) {
            FXSLT = child->GetValue();
            break;
        }
    }
    FMacros.clear();
    for (int i = 0; i < Node->Count(); ++i) {
        const IXMLNodePtr macros = Node->GetNode(i);
        if (!macros->IsName(QStringLiteral("macros")))
            continue;
        for (int j = 0; j < macros->Count(); ++j) {
            const IXMLNodePtr macro = macros->GetNode(j);
            if (macro->IsName(QStringLiteral("macro")))
                FMacros.append(macro->GetValues(QStringLiteral("name")) + u'=' +
                               macro->GetValues(QStringLiteral("value")));
        }
        break;
    }
}

void TXMLFilter::SaveToNode(const IXMLNodePtr &Node) const
{
    Node->SetValues(QStringLiteral("caption"), FCaption);
    Node->Add(QStringLiteral("xslt"))->SetValue(FXSLT);
    // No "macros" element is written for an empty list; LoadFromNode then leaves the list empty.
    if (FMacros.isEmpty())
        return;
    const IXMLNodePtr macros = Node->Add(QStringLiteral("macros"));
    for (const QString &line : FMacros) {
        const IXMLNodePtr macro = macros->Add(QStringLiteral("macro"));
        macro->SetValues(QStringLiteral("name"), lineName(line));
        macro->SetValues(QStringLiteral("value"), lineValue(line));
    }
}

TxmlNode *TXMLFilter::Apply(TxmlNode *Document)
{
    if (FWorkXSLT.isEmpty()) {
        TTemplate tpl(FXSLT, QStringLiteral("[]:"));
        for (TMacro &macro : tpl) {
            // Cleared first, so a macro that the list does not name becomes empty text.
            macro.Value.clear();
            // The first matching line wins, whatever its case: with "Lang=en" before "lang=de", a
            // macro named LANG gets "en".
            for (const QString &line : FMacros)
                if (lineName(line).compare(macro.Name, Qt::CaseInsensitive) == 0) {
                    macro.Value = lineValue(line);
                    break;
                }
        }
        FWorkXSLT = tpl.Value();
    }
    return Document;
}

// --- TXMLFilters

TXMLFilter *TXMLFilters::Add(const QString &Caption, const QString &XSLT)
{
    FFilters.push_back(std::make_unique<TXMLFilter>(Caption, XSLT));
    // The list keeps ownership; the pointer outlives later additions, but not the filter's removal
    // or a reload of the list.
    return FFilters.back().get();
}

void TXMLFilters::Delete(int Index)
{
    // An index out of range is ignored. Later filters move down by one, so links from an earlier
    // Description no longer match.
    if (Index >= 0 && Index < Count())
        FFilters.erase(FFilters.begin() + Index);
}

void TXMLFilters::Assign(TPersistent *Source)
{
    auto *src = qobject_cast<TXMLFilters *>(Source);
    if (!src) {
        TPersistent::Assign(Source);
        return;
    }
    // Clearing the list first would destroy the very filters to be copied.
    if (src == this)
        return;
    Clear();
    for (const auto &f : src->FFilters) {
        auto copy = std::make_unique<TXMLFilter>();
        copy->Assign(f.get());
        FFilters.push_back(std::move(copy));
    }
}

void TXMLFilters::LoadFromIni(const IXMLIniPtr &Ini)
{
    // Cleared before the key is looked up, so a missing key leaves an empty list.
    Clear();
    const IXMLNodePtr key = Ini->GetKeyNode();
    if (!key)
        return;
    for (int i = 0; i < key->Count(); ++i) {
        const IXMLNodePtr node = key->GetNode(i);
        if (!node->IsName(QStringLiteral("filter")))
            continue;
        auto filter = std::make_unique<TXMLFilter>();
        filter->LoadFromNode(node);
        FFilters.push_back(std::move(filter));
    }
}

void TXMLFilters::SaveToIni(const IXMLIniPtr &Ini) const
{
    // Elements of an earlier save would otherwise stay beside the new ones.
    Ini->SectionClear();
    const IXMLNodePtr key = Ini->GetKeyNode();
    for (const auto &f : FFilters)
        f->SaveToNode(key->Add(QStringLiteral("filter")));
}

QString TXMLFilters::Description(bool Edit) const
{
    if (FFilters.empty())
        return QStringLiteral("<font color=gray>&lt;") + _(QStringLiteral("No filters defined")) +
               QStringLiteral("&gt;");
    QString s;
    if (Edit) {
        s = QStringLiteral("<table>");
        for (int i = 0; i < Count(); ++i) {
            const TXMLFilter *f = GetItem(i);
            // The links carry the filter's current position, counted from 0, as GetItem and Delete
            // take it.
            s += QStringLiteral("<tr><td>") + f->Caption() + QStringLiteral("</td>") +
                 QStringLiteral("<td width=50><a href=edit:%1>Edit</a></td>").arg(i) +
                 QStringLiteral("<td width=50><a href=del:%1>Del</a></td></tr>").arg(i) +
                 QStringLiteral("<tr colspan=3><td>") + macroList(f->Macros()) + QStringLiteral("</td></tr>");
        }
        s += QStringLiteral("</table>");
    } else {
        for (const auto &f : FFilters)
            s += f->Caption() + macroList(f->Macros()) + QStringLiteral("<br>");
    }
    return s;
}

TxmlNode *TXMLFilters::Apply(TxmlNode *Document)
{
    for (const auto &f : FFilters)
        Document = f->Apply(Document);
    return Document;
}
