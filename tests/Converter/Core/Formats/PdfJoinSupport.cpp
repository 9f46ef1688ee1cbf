/*
 * Builds outlined PDFs and reads back what a PDF holds, mostly from the JSON that qpdf prints and
 * the text that pdftotext prints. The readers flatten the file's structure into lists of strings
 * or page numbers, so a test can compare a whole outline or all links of a page in one step.
 * Nothing is kept between calls: each reader runs its tool anew on the file as it is on disk. Two
 * helpers deal with programs instead, one writing a shell script and one waiting for a process to
 * end.
 */
#include "PdfJoinSupport.h"

#include "Converter/Core/Formats/PDF/xPDF7.h"
#include "PdfTestSupport.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

namespace pdfjoin {

// The plain PDF is written first, then loaded and saved over itself with the outline added. A
// failed ASSERT_TRUE leaves only this function, so the caller runs on unless it checks for a fatal
// failure.
void makeOutlinedPdf(const QString &FileName, int Pages, const std::vector<TOutlineEntry> &Outline)
{
    pdftest::makeTextPdf(FileName, Pages);
    TxPDF pdf;
    ASSERT_TRUE(pdf.LoadFromFile(FileName));
    // Id of the latest level 0 entry. It starts at 0, the value also passed for top-level entries,
    // so a level 1 entry that comes first is added as if it were at the top.
    int parent = 0;
    for (const TOutlineEntry &e : Outline) {
        const int id = pdf.NewOutline(e.Level == 0 ? 0 : parent, QString::fromUtf8(e.Title), e.Page, -1);
        if (e.Level == 0)
            parent = id;
    }
    ASSERT_TRUE(pdf.SaveToFile(FileName));
}

QStringList outlineLines(const QString &FileName, const QString &Password)
{
    QStringList lines;
    // One outline level being walked: its items and the index of the next one to visit. The
    // explicit stack replaces recursion, so a deep outline doesn't use up the call stack.
    struct TFrame
    {
        QJsonArray Items;
        int Next;
    };
    std::vector<TFrame> stack{{pdftest::qpdfJson(FileName, Password).value("outlines").toArray(), 0}};
    while (!stack.empty()) {
        TFrame &f = stack.back();
        if (f.Next >= f.Items.size()) {
            stack.pop_back();
            continue;
        }
        // Next is advanced before the children are pushed: push_back may move the frames, after
        // which f must not be used.
        const QJsonObject item = f.Items.at(f.Next++).toObject();
        // The stack depth gives the indent: with two frames open, a title "Intro" leading to page
        // 3 becomes "  Intro@3". A destination that isn't a number reads as page 0.
        lines << QString(int(stack.size() - 1) * 2, u' ') + item.value("title").toString() + u'@' +
                     QString::number(item.value("destpageposfrom1").toInt());
        const QJsonArray kids = item.value("kids").toArray();
        if (!kids.isEmpty())
            stack.push_back({kids, 0});
    }
    return lines;
}

QString rawObjectText(const QString &FileName, const QString &Reference)
{
    // "4 0 R" is cut at its first blank, so qpdf gets --show-object=4.
    const QString number = Reference.section(u' ', 0, 0);
    return QString::fromUtf8(
        pdftest::runTool(QStringLiteral("qpdf"), {QStringLiteral("--show-object=") + number, FileName}).Out);
}

bool qpdfCheck(const QString &FileName, const QString &Password)
{
    QStringList args{QStringLiteral("--check")};
    if (!Password.isEmpty())
        args << QStringLiteral("--password=") + Password;
    args << FileName;
    const pdftest::TToolResult r = pdftest::runTool(QStringLiteral("qpdf"), args);
    // qpdf exits with 3 for mere warnings, so these fail too. The failure is recorded here, which
    // means a test can't use this function to expect a damaged file.
    if (r.Exit != 0)
        ADD_FAILURE() << "qpdf --check " << FileName.toStdString() << ": " << r.Out.toStdString()
                      << r.Err.toStdString();
    return r.Exit == 0;
}

QStringList pageTexts(const QString &FileName, const QString &Password)
{
    // pdftotext ends every page with a form feed, so "a\fb\f" splits into "a", "b" and an empty
    // rest. Just that one rest is dropped, which keeps a blank last page in the list.
    QStringList pages = pdftest::pdfText(FileName, Password).split(u'\f');
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

std::vector<int> linkTargets(const QString &FileName, int Page)
{
    const QJsonObject json = pdftest::qpdfJson(FileName);
    // The "qpdf" array holds a header at index 0 and the objects at index 1.
    const QJsonObject objects = json.value("qpdf").toArray().at(1).toObject();
    // Follows one reference: "7 0 R" is looked up as "obj:7 0 R" and yields that object's value.
    // Other values pass through unchanged, so it can be applied whether an entry is direct or
    // indirect.
    auto resolve = [&](const QJsonValue &V) {
        return V.isString() && V.toString().endsWith(QLatin1String(" R"))
                   ? objects.value(QStringLiteral("obj:") + V.toString()).toObject().value("value")
                   : V;
    };
    // Page positions keyed by the page's object reference. Looking up an unknown reference with []
    // gives 0, the result for a link that leads nowhere.
    std::map<QString, int> numbers;
    const QJsonArray pages = json.value("pages").toArray();
    for (const QJsonValue &p : pages)
        numbers[p.toObject().value("object").toString()] = p.toObject().value("pageposfrom1").toInt();
    // A name ("/two") is looked up in the catalog's /Dests, a string ("u:end") in its /Names tree,
    // as a viewer does; a dictionary holds the destination under /D.
    const QJsonObject root =
        resolve(objects.value(QStringLiteral("trailer")).toObject().value("value").toObject().value("/Root"))
            .toObject();
    auto named = [&](const QString &Name) -> QJsonValue {
        if (Name.startsWith(u'/'))
            return resolve(resolve(root.value("/Dests")).toObject().value(Name));
        std::vector<QJsonObject> nodes{
            resolve(resolve(root.value("/Names")).toObject().value("/Dests")).toObject()};
        while (!nodes.empty()) {
            const QJsonObject node = nodes.back();
            nodes.pop_back();
            const QJsonArray names = resolve(node.value("/Names")).toArray();
            // Names are stored as key and value in turn: in ["u:a", "9 0 R", "u:end", "10 0 R"]
            // the key at index 2 yields the value at index 3. The bound i + 1 leaves out a last
            // key without a value.
            for (qsizetype i = 0; i + 1 < names.size(); i += 2)
                if (names.at(i).toString() == Name)
                    return resolve(names.at(i + 1));
            for (const QJsonValue &kid : resolve(node.value("/Kids")).toArray())
                nodes.push_back(resolve(kid).toObject());
        }
        return {};
    };
    std::vector<int> targets;
    const QString pageRef = pages.at(Page - 1).toObject().value("object").toString();
    const QJsonArray annots = resolve(resolve(pageRef).toObject().value("/Annots")).toArray();
    for (const QJsonValue &a : annots) {
        const QJsonObject annot = resolve(a).toObject();
        // An annotation carries its destination directly under /Dest or inside its action under
        // /A.
        QJsonValue dest = annot.value("/Dest");
        if (dest.isUndefined())
            dest = resolve(annot.value("/A")).toObject().value("/D");
        dest = resolve(dest);
        // The reference is already followed here, so a string that remains is a destination's
        // name. The result may be a dictionary, which is why /D is read after this step.
        if (dest.isString())
            dest = named(dest.toString());
        if (dest.isObject())
            dest = resolve(dest.toObject().value("/D"));
        // The first element stays an unresolved reference because numbers is keyed by it. An
        // annotation without a destination still adds a 0, so the list lines up with the page's
        // annotations.
        targets.push_back(numbers[dest.toArray().at(0).toString()]);
    }
    return targets;
}

void writeScript(const QString &FileName, const QString &Body)
{
    ASSERT_TRUE(testsupport::writeAll(FileName, "#!/bin/sh\n" + Body.toUtf8() + "\n"));
    // Without the owner's execute bit the script could not be started as a program.
    QFile::setPermissions(FileName, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

bool processGone(qint64 Pid)
{
    auto gone = [Pid] {
        // Signal 0 sends nothing and only tests for the process. Zero and negative ids are caught
        // first, since kill would take them as process groups.
        if (Pid <= 0 || ::kill(pid_t(Pid), 0) != 0)
            return true;
        const QByteArray stat = testsupport::readAll(QStringLiteral("/proc/%1/stat").arg(Pid));
        // The command name in parentheses may itself contain blanks or ")", so the last ")" is the
        // one to search for. In "12 (a) b) Z 1" the state letter stands two characters after it.
        const qsizetype close = stat.lastIndexOf(')');
        return close >= 0 && stat.mid(close + 2, 1) == "Z";
    };
    QElapsedTimer timer;
    timer.start();
    // Polls every 5 ms and gives up after about 5 seconds.
    while (!gone()) {
        if (timer.elapsed() > 5000)
            return false;
        QThread::msleep(5);
    }
    return true;
}

} // namespace pdfjoin
