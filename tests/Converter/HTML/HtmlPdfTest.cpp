// HTML rendered to PDF: the rendering task's inputs, passes and fetches, page preparation, the
// PDF savers with their document pass and links, and the highlighted PDF of the batch converter,
// checked with qpdf and poppler's tools.
#include "Common/XMLLog.h"
#include "Common/xFileUtil.h"
#include "Converter/Core/Formats/HTMProp.h"
#include "Converter/Core/Formats/PDF/DefPDFCombine.h"
#include "Converter/Core/cmConverter.h"
#include "Converter/Core/dmProject.h"
#include "Converter/HTML/HtDocument.h"
#include "Converter/HTML/HtLineDocument.h"
#include "Converter/HTML/hclHTMPDFTask.h"
#include "Converter/HTML/xHCL.h"
#include "Converter/XML/XMLConvProp.h"
#include "Converter/XML/XMLDetect.h"
#include "Converter/XML/XMLTaskHTMLHighlight.h"
#include "Converter/XML/XMLTaskPDFHighlight.h"
#include "HtmlTaskFixture.h"
#include "LoopbackServer.h"
#include "PdfJoinRecorder.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPicture>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using testsupport::havePdfTools;
using testsupport::readAll;
using testsupport::runTool;
using testsupport::TToolRun;
using testsupport::writeAll;

namespace {

// Every dictionary of the file (qpdf's JSON), with indirect objects inlined one level.
QList<QJsonObject> pdfObjects(const QString &File, const QStringList &Extra = {})
{
    const TToolRun r =
        runTool(QStringLiteral("qpdf"), QStringList{QStringLiteral("--json=2")} + Extra + QStringList{File});
    const QJsonObject root = QJsonDocument::fromJson(r.Out.toUtf8()).object();
    QList<QJsonObject> out;
    const QJsonObject objects = root.value(QStringLiteral("qpdf")).toArray().at(1).toObject();
    for (auto it = objects.begin(); it != objects.end(); ++it) {
        const QJsonValue value = it.value().toObject().value(QStringLiteral("value"));
        if (value.isObject())
            out << value.toObject();
    }
    return out;
}

QList<QJsonObject> linkAnnotations(const QString &File)
{
    QList<QJsonObject> links;
    for (const QJsonObject &o : pdfObjects(File))
        if (o.value(QStringLiteral("/Subtype")).toString() == QStringLiteral("/Link"))
            links << o;
    return links;
}

QString jsonText(const QJsonValue &V)
{
    QString s = V.toString();
    if (s.startsWith(QStringLiteral("u:")) || s.startsWith(QStringLiteral("b:")))
        s = s.mid(2);
    return s;
}

// Word boxes of pdftotext -bbox: text -> (xMin, yMin, xMax, yMax) in points from the top.
QMultiHash<QString, QRectF> wordBoxes(const QString &File)
{
    const TToolRun r =
        runTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), File, QStringLiteral("-")});
    QMultiHash<QString, QRectF> out;
    static const QRegularExpression word(QStringLiteral(
        "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>"));
    for (auto it = word.globalMatch(r.Out); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out.insert(m.captured(5), QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                                         QPointF(m.captured(3).toDouble(), m.captured(4).toDouble())));
    }
    return out;
}

class THtmlPdfTest : public testsupport::THtmlTaskFixture
{
};

// The task with its page steps open to the tests.
class TOpenTask : public ThclHTMPDFTask
{
public:
    using ThclHTMPDFTask::ThclHTMPDFTask;
    using ThclHTMTask::FURLRoot;
    void load(const QString &Html)
    {
        CurrentHTML = Html;
        createDocument();
        InitDocument();
        FHTDoc->Parse(Html);
    }
    int PageWidth = 0;
    int GetPageWidth() override { return PageWidth > 0 ? PageWidth : ThclHTMPDFTask::GetPageWidth(); }
};

QString pdfInfo(const QString &File)
{
    return runTool(QStringLiteral("pdfinfo"), {File}).Out;
}

// --- Page preparation

TEST_F(THtmlPdfTest, PagePreparation)
{
    TPaperProperties *paper = props_.Paper();
    TOpenTask task(&props_);

    paper->SetMarginIdx(pmTop, 20 / 25.4);
    paper->SetMarginIdx(pmRight, 15 / 25.4);
    paper->SetMarginIdx(pmBottom, 20 / 25.4);
    paper->SetMarginIdx(pmLeft, 15 / 25.4);
    EXPECT_EQ(task.MarginText(), QStringLiteral("margin: 20mm 15mm 20mm 15mm"));
    task.load(QStringLiteral("<p>x</p>"));
    EXPECT_EQ(task.AddPageCSS(),
              QStringLiteral("@page {margin: 20mm 15mm 20mm 15mm}body {zoom:1!important}img {max-width: ") +
                  QString::number(paper->Width(puPixels) - paper->GetMargin(pmRight, puPixels) -
                                      paper->GetMargin(pmLeft, puPixels) - 4,
                                  'g', 15) +
                  QStringLiteral("px!important; max-height: ") +
                  QString::number(paper->Height(puPixels) - paper->GetMargin(pmBottom, puPixels) -
                                      paper->GetMargin(pmTop, puPixels) - 4,
                                  'g', 15) +
                  QStringLiteral("px!important}"));
    for (TPaperMargin m : {pmLeft, pmTop, pmRight, pmBottom})
        paper->SetMarginIdx(m, 0.3);

    struct TCase
    {
        const char *Name;
        int Content;
        TPaperOptions Options;
        TPaperSize Size;
        bool Landscape;
    };
    const TCase cases[] = {
        {"fits", 500, ppoAutoRotate, papA4, false},
        {"wider than A4, fits its height", 900, ppoAutoRotate, papA4, true},
        {"wider than A4's height: A3 sideways", 1200, ppoAutoRotate, papA3, true},
        {"wider than A3's height: custom", 1600, ppoAutoRotate, papCustom, false},
        {"grows to A2", 1500, ppoAutosize, papA2, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        paper->SetSize(papA4);
        paper->SetOrientation(poPortrait);
        paper->SetOptions(c.Options);
        task.load(QStringLiteral("<table width=\"%1\"><tr><td>wide</td></tr></table>").arg(c.Content));
        task.PreparePages();
        EXPECT_EQ(paper->Size(), c.Size);
        // Sideways only for this file: the paper is portrait again for the next.
        EXPECT_EQ(paper->Orientation(), poPortrait);
        const QSizeF sheet = task.GetPageMetafile(0).Size;
        EXPECT_EQ(sheet.width() > sheet.height(), c.Landscape);
        if (c.Size == papCustom) {
            // The content's width beside the margins.
            EXPECT_NEAR(paper->CustomPaperSize().Width, c.Content / 96.0 + 0.6, 0.01);
            EXPECT_NEAR(sheet.width(), c.Content + 0.6 * 96, 4);
        }
        EXPECT_EQ(task.GetPageMetafile(0).Scale, 1);
    }

    // Two pages too wide with fit-to-page: "scale(1)" rewritten once, the document parsed again.
    paper->SetSize(papA4);
    paper->SetOptions(ppoFitToPage);
    QString html = QStringLiteral("<div style=\"transform: scale(1)\">scale(1)</div>"
                                  "<table width=\"1000\"><tr><td>w</td></tr></table><pre>");
    for (int i = 0; i < 70; ++i)
        html += QStringLiteral("line %1\n").arg(i);
    task.load(html + QStringLiteral("</pre>"));
    task.PreparePages();
    const int printable = int(paper->RealWidth(puPixels));
    EXPECT_TRUE(task.CurrentHTML.contains(
        QStringLiteral("scale(") + QString::number(double(printable) / 1000, 'g', 15) +
        QStringLiteral(") translatex(-") + QString::number((1000 - printable) / 2) +
        QStringLiteral("px)\">scale(1)</div>")));
    // Fitted: the wide table is drawn within the sheet.
    EXPECT_NEAR(task.GetPageMetafile(0).Size.width(), paper->Width(puPixels), 1);
}

TEST_F(THtmlPdfTest, PageFileNames)
{
    TOpenTask task(&props_);
    props_.Paper()->SetOptions({});
    for (int pages : {1, 9, 12}) {
        QString html;
        for (int i = 0; i < pages; ++i)
            html += i == 0 ? QStringLiteral("<p>p0</p>")
                           : QStringLiteral("<p style=\"page-break-before: always\">p%1</p>").arg(i);
        task.load(html);
        task.PreparePages();
        ASSERT_EQ(task.PageCount(), pages);
        const QString name = QStringLiteral("/out/doc.pdf");
        if (pages == 1)
            EXPECT_EQ(task.GetPageFileName(name, 1), name);
        else if (pages == 9)
            EXPECT_EQ(task.GetPageFileName(name, 9), QStringLiteral("/out/doc Page 9.pdf"));
        else {
            EXPECT_EQ(task.GetPageFileName(name, 1), QStringLiteral("/out/doc Page 01.pdf"));
            EXPECT_EQ(task.GetPageFileName(name, 12), QStringLiteral("/out/doc Page 12.pdf"));
        }
    }
}

// --- The rendering task

TEST_F(THtmlPdfTest, FitImageSizes)
{
    TOpenTask task(&props_);
    task.PageWidth = 700;
    struct TCase
    {
        const char *In, *Out;
    };
    const TCase cases[] = {
        {"<img width=\"8.5in\" style=\"border:1px\" height=\"11in\" src=\"a.png\">",
         "<img width=\"700\" style=\"\"  height=\"906\" src=\"a.png\">"},
        {"<IMG width=\"500px\" src=\"b.png\">", "<IMG width=\"500px\" src=\"b.png\">"},
        {"<img width=\"900\" src=\"c.png\"><img width=\"800\" height=\"auto\">",
         "<img width=\"700\" src=\"c.png\"><img width=\"700\" height=\"auto\">"},
        {"<p>no image</p><img src=\"d.png\">", "<p>no image</p><img src=\"d.png\">"},
        {"<img width=\"1400\" height=\"100\"> tail <img", "<img width=\"700\" height=\"50\"> tail <img"},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(task.FitImageSizes(QString::fromUtf8(c.In)), QString::fromUtf8(c.Out)) << c.In;
}

TEST_F(THtmlPdfTest, ResolveURLAndShortcuts)
{
    TOpenTask task(&props_);
    task.FURLRoot = QStringLiteral("/data/site/");
    EXPECT_EQ(task.ResolveURL(QStringLiteral("img/a%20b.png"), false),
              QStringLiteral("/data/site/img/a b.png"));
    EXPECT_EQ(task.ResolveURL(QStringLiteral("img\\c.png"), false), QStringLiteral("/data/site/img/c.png"));
    EXPECT_EQ(task.ResolveURL(QStringLiteral("//cdn.example.com/x.css"), false),
              QStringLiteral("https://cdn.example.com/x.css"));
    EXPECT_EQ(task.ResolveURL(QStringLiteral("http://example.com/p?q=1"), false),
              QStringLiteral("http://example.com/p?q=1"));
    task.FURLRoot = QStringLiteral("https://example.com:8443");
    EXPECT_EQ(task.ResolveURL(QStringLiteral("img/a.png"), false),
              QStringLiteral("https://example.com:8443/img/a.png"));
    EXPECT_EQ(task.ResolveURL(QStringLiteral("a b.png"), true),
              QStringLiteral("https://example.com:8443/a%20b.png"));

    // Values with commas are read whole.
    const QString url = file(QStringLiteral("link.url"),
                             "[Other]\r\nURL=http://wrong/\r\n[InternetShortcut]\r\nIconIndex=0\r\n"
                             "URL=http://example.com/a,b?x=1,2\r\n");
    EXPECT_EQ(ThclHTMTask::ReadURLFromShortcut(url), QStringLiteral("http://example.com/a,b?x=1,2"));
    const QString empty = file(QStringLiteral("empty.url"), "[InternetShortcut]\r\n");
    EXPECT_EQ(ThclHTMTask::ReadURLFromShortcut(empty), QString());
    TOpenTask shortcut(&props_);
    EXPECT_EQ(shortcut.Convert(empty, path(QStringLiteral("e.pdf")), nullptr), crSkip);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("e.pdf"))));
}

QByteArray pngBytes(int W, int H)
{
    QImage image(W, H, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    image.save(&b, "PNG");
    return bytes;
}

std::string httpReply(const QByteArray &Body, const char *Status = "200 OK")
{
    return "HTTP/1.1 " + std::string(Status) +
           "\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(Body.size()) +
           "\r\nConnection: close\r\n\r\n" + Body.toStdString();
}

TEST_F(THtmlPdfTest, FetchesThroughTheBatchCaches)
{
    const QByteArray png = pngBytes(4, 4);
    testsupport::TLoopbackServer server([&](const std::string &Path) {
        if (Path == "/img/ok.png")
            return httpReply(png);
        if (Path == "/style.css")
            return httpReply("p { color: red }");
        if (Path == "/img/broken.png")
            return std::string("NOT HTTP\r\n\r\n");
        return std::string("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    });
    const QString local = file(QStringLiteral("secret.png"), png);
    const QString localCss = file(QStringLiteral("secret.css"), "p { color: blue }");
    props_.SetXMLLogFileName(path(QStringLiteral("log.xml")));
    ASSERT_NE(props_.XMLLog(), nullptr);
    props_.XMLLog()->AddSource(path(QStringLiteral("page.html")));

    TOpenTask task(&props_);
    task.FURLRoot = server.url("");
    EXPECT_EQ(task.LoadImage(QStringLiteral("img/ok.png")), png);
    EXPECT_EQ(task.LoadImage(QStringLiteral("img/ok.png")), png);
    EXPECT_EQ(task.LoadStyleSheet(QStringLiteral("style.css?v=2")), QString());
    EXPECT_EQ(task.LoadStyleSheet(QStringLiteral("style.css")), QStringLiteral("p { color: red }"));
    EXPECT_EQ(task.LoadStyleSheet(QStringLiteral("style.css")), QStringLiteral("p { color: red }"));
    // A missing or broken reference is asked for once in the batch.
    EXPECT_TRUE(task.LoadImage(QStringLiteral("img/missing.png")).isEmpty());
    EXPECT_TRUE(task.LoadImage(QStringLiteral("img/missing.png")).isEmpty());
    EXPECT_TRUE(task.LoadImage(QStringLiteral("img/broken.png")).isEmpty());
    EXPECT_TRUE(task.LoadImage(QStringLiteral("img/broken.png")).isEmpty());
    // A remote page reaches no local file, however the reference is written.
    EXPECT_TRUE(task.LoadImage(QUrl::fromLocalFile(local).toString()).isEmpty());
    EXPECT_TRUE(task.LoadStyleSheet(QUrl::fromLocalFile(localCss).toString()).isEmpty());
    // "cid:" references are never fetched.
    EXPECT_TRUE(task.LoadImage(QStringLiteral("cid:part1")).isEmpty());
    std::map<std::string, int> counts;
    for (const std::string &p : server.paths())
        ++counts[p];
    EXPECT_EQ(counts["/img/ok.png"], 1);
    EXPECT_EQ(counts["/img/missing.png"], 1);
    EXPECT_EQ(counts["/img/broken.png"], 1);
    EXPECT_EQ(counts["/style.css"], 1);
    EXPECT_EQ(server.requests(), 4 + counts["/style.css?v=2"]);

    // Without downloads nothing is fetched; images say why in the XML log.
    props_.DisableINet = true;
    TOpenTask offline(&props_);
    offline.FURLRoot = dir_.path() + u'/';
    EXPECT_TRUE(offline.LoadImage(QStringLiteral("secret.png")).isEmpty());
    EXPECT_TRUE(offline.LoadStyleSheet(QStringLiteral("secret.css")).isEmpty());
    props_.SetXMLLog(nullptr); // written when it goes
    const QString log = QString::fromUtf8(readAll(path(QStringLiteral("log.xml"))));
    EXPECT_EQ(log.count(QStringLiteral("reason=\"can not access URL\"")), 2) << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("reason=\"access to internet disabled by user\"")), 1);
    EXPECT_FALSE(log.contains(QStringLiteral("cid:")));

    // A local page reads its own images; tiny ones are ignored.
    props_.DisableINet = false;
    TOpenTask page(&props_);
    page.FURLRoot = dir_.path() + u'/';
    EXPECT_EQ(page.LoadImage(QStringLiteral("secret.png")), png);
    file(QStringLiteral("tiny.png"), "1234567");
    EXPECT_TRUE(page.LoadImage(QStringLiteral("tiny.png")).isEmpty());
}

// A stand-in for the older converter: writes a marker file.
class TFakeLite : public TCustomTask
{
public:
    TFakeLite(TCustomTask *Owner, TCustomProperties *Properties) : TCustomTask(Owner, Properties) {}
    TConvertResult Convert(const QString &Source, const QString &Dest, PCustomInfo) override
    {
        Sources << Source;
        if (!Succeed)
            return crSkip;
        writeAll(Dest, "lite");
        FDestinations << Dest;
        return crOK;
    }
    static inline QStringList Sources;
    static inline bool Succeed = true;
};

class TFailingTask : public ThclHTMPDFTask
{
public:
    using ThclHTMPDFTask::ThclHTMPDFTask;
    TConvertResult SaveFile(const QString &) override { throw EHtRenderError("layout failed"); }
};

TEST_F(THtmlPdfTest, RendererProblemFallsBackToTheOlderConverter)
{
    const QString source = file(QStringLiteral("page.html"), "<p>hello</p>");
    const QString dest = path(QStringLiteral("page.pdf"));
    const QString logFile = path(QStringLiteral("run.log"));
    props_.SetLogFileName(logFile);
    TFailingTask task(&props_);
    // Until the older converter exists the first exception goes on.
    EXPECT_THROW(task.Convert(source, dest, nullptr), EHtRenderError);
    RegisterChildTaskClass(QString::fromLatin1(HTMLiteTaskClass), ChildTaskClassOf<TFakeLite>());
    TFakeLite::Sources.clear();
    EXPECT_EQ(task.Convert(source, dest, nullptr), crOK);
    EXPECT_EQ(TFakeLite::Sources, QStringList{source});
    EXPECT_EQ(readAll(dest), "lite");
    TFakeLite::Succeed = false;
    EXPECT_THROW(task.Convert(source, dest, nullptr), EHtRenderError);
    TFakeLite::Succeed = true;
    UnregisterChildTaskClass(QString::fromLatin1(HTMLiteTaskClass));
    props_.SetLogFileName(QString());
    EXPECT_TRUE(QString::fromUtf8(readAll(logFile)).contains(QStringLiteral("HCL Problem: layout failed")));
}

TEST_F(THtmlPdfTest, HebrewLetterKeepsTheConfiguredMode)
{
    EXPECT_TRUE(ThclHTMPDFTask::HasHebrewLetter(QStringLiteral("<p>\u05D0</p>")));
    EXPECT_TRUE(ThclHTMPDFTask::HasHebrewLetter(QStringLiteral("<p>&#1488;</p>")));
    EXPECT_TRUE(ThclHTMPDFTask::HasHebrewLetter(QStringLiteral("<p>&#x5d0;</p>")));
    EXPECT_FALSE(ThclHTMPDFTask::HasHebrewLetter(QString(20480, u'a') + QChar(0x05D0)));
    EXPECT_FALSE(ThclHTMPDFTask::HasHebrewLetter(QStringLiteral("<p>&#1423; &#1536;</p>")));
}

// --- PDF output

TEST_F(THtmlPdfTest, LinksBecomeAnnotations)
{
    if (!havePdfTools())
        GTEST_SKIP() << "qpdf or poppler-utils missing";
    const QString source =
        file(QStringLiteral("links.html"),
             "<html><body><p><a href=\"http://example.com/web?a=1&amp;b=\xC3\xA9\">WebLink</a></p>"
             "<p><a href=\"www.example.org\">WwwLink</a></p>"
             "<p><a href=\"http://example.com\\dir\\page.html\">SlashLink</a></p>"
             "<p><a href=\"other.pdf\">PdfLink</a></p>"
             "<p><a href=\"notes.txt\">TxtLink</a></p>"
             "<p><a href=\"#far\">AnchorLink</a> <a href=\"#nowhere\">DeadLink</a></p>"
             "<p><a href=\"http://example.com/a_(b)\">ParenLink</a></p>"
             "<p style=\"page-break-before: always\"><a name=\"far\">FarAway</a></p></body></html>");
    const QString dest = path(QStringLiteral("out/links.pdf"));
    {
        ThclHTMPDFTask task(&props_);
        ASSERT_EQ(task.Convert(source, dest, nullptr), crOK);
    }
    ASSERT_EQ(runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), dest}).Code, 0);
    const QList<QJsonObject> links = linkAnnotations(dest);
    QHash<QString, QJsonObject> byTarget;
    for (const QJsonObject &l : links) {
        const QJsonObject a = l.value(QStringLiteral("/A")).toObject();
        const QString kind = a.value(QStringLiteral("/S")).toString();
        EXPECT_NE(kind, QStringLiteral("/Launch"));
        QString target = kind == QStringLiteral("/URI")     ? jsonText(a.value(QStringLiteral("/URI")))
                         : kind == QStringLiteral("/GoToR") ? jsonText(a.value(QStringLiteral("/F")))
                                                            : kind;
        byTarget.insert(target, l);
    }
    EXPECT_EQ(links.size(), 7) << QStringList(byTarget.keys()).join(u' ').toStdString();
    EXPECT_TRUE(byTarget.contains(QStringLiteral("http://example.com/web?a=1&b=%C3%A9")));
    EXPECT_TRUE(byTarget.contains(QStringLiteral("http://www.example.org")));
    EXPECT_TRUE(byTarget.contains(QStringLiteral("http://example.com/dir/page.html")));
    EXPECT_TRUE(byTarget.contains(QStringLiteral("http://example.com/a_(b)")));
    EXPECT_TRUE(byTarget.contains(QUrl::fromLocalFile(path(QStringLiteral("notes.txt"))).toString()));
    ASSERT_TRUE(byTarget.contains(path(QStringLiteral("other.pdf"))));
    EXPECT_TRUE(byTarget.value(path(QStringLiteral("other.pdf")))
                    .value(QStringLiteral("/A"))
                    .toObject()
                    .value(QStringLiteral("/NewWindow"))
                    .toBool());
    ASSERT_TRUE(byTarget.contains(QStringLiteral("/GoTo")));

    // Each rectangle lies over its text.
    const QMultiHash<QString, QRectF> words = wordBoxes(dest);
    const double pageHeight = 841.89;
    auto rectOf = [&](const QJsonObject &L) {
        const QJsonArray r = L.value(QStringLiteral("/Rect")).toArray();
        return QRectF(QPointF(r[0].toDouble(), pageHeight - r[3].toDouble()),
                      QPointF(r[2].toDouble(), pageHeight - r[1].toDouble()));
    };
    const struct
    {
        const char *Word;
        QString Target;
    } checks[] = {{"WebLink", QStringLiteral("http://example.com/web?a=1&b=%C3%A9")},
                  {"PdfLink", path(QStringLiteral("other.pdf"))},
                  {"AnchorLink", QStringLiteral("/GoTo")}};
    for (const auto &c : checks) {
        SCOPED_TRACE(c.Word);
        ASSERT_TRUE(words.contains(QString::fromLatin1(c.Word)));
        const QRectF word = words.value(QString::fromLatin1(c.Word));
        const QRectF link = rectOf(byTarget.value(c.Target));
        EXPECT_TRUE(link.adjusted(-2, -2, 2, 2).contains(word.center()))
            << link.x() << "," << link.y() << " " << word.x() << "," << word.y();
        EXPECT_NEAR(link.width(), word.width(), 4);
    }

    // Without link export there is none.
    props_.LoadOptions.setFlag(hotExportLinks, false);
    {
        ThclHTMPDFTask task(&props_);
        ASSERT_EQ(task.Convert(source, dest, nullptr), crOK);
    }
    EXPECT_TRUE(linkAnnotations(dest).isEmpty());
}

TEST_F(THtmlPdfTest, ALocalPageInAFolderNamedWithABackslashFindsItsPictureAndStyleSheet)
{
    if (!havePdfTools())
        GTEST_SKIP() << "qpdf or poppler-utils missing";
    // "\" is a character of the folder's name here, not a step down into another folder.
    file(QStringLiteral("a\\b/pic.png"), pngBytes(120, 80));
    file(QStringLiteral("a\\b/style.css"), "p { font-size: 40pt }");
    const QString source =
        file(QStringLiteral("a\\b/page.html"),
             "<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"style.css\"></head>"
             "<body><p>Large</p><img src=\"pic.png\"></body></html>");
    const QString dest = path(QStringLiteral("page.pdf"));
    {
        ThclHTMPDFTask task(&props_);
        ASSERT_EQ(task.Convert(source, dest, nullptr), crOK);
    }
    const QStringList images =
        runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), dest}).Out.trimmed().split(u'\n');
    ASSERT_EQ(images.size(), 3) << images.join(u'\n').toStdString(); // two heading lines, one picture
    EXPECT_TRUE(images.at(2).contains(QRegularExpression(QStringLiteral("\\b120\\s+80\\b"))))
        << images.at(2).toStdString();
    const QMultiHash<QString, QRectF> words = wordBoxes(dest);
    ASSERT_TRUE(words.contains(QStringLiteral("Large")));
    EXPECT_GT(words.value(QStringLiteral("Large")).height(), 30);
}

TEST_F(THtmlPdfTest, ImageSaverWritesPicturesOfThePaperSize)
{
    if (!havePdfTools())
        GTEST_SKIP() << "qpdf or poppler-utils missing";
    props_.PDFEngine = hpeDebenu;
    const QString source = file(QStringLiteral("img.html"), "<p>Pictured text</p>");
    const QString dest = path(QStringLiteral("img.pdf"));
    ThclHTMPDFTask task(&props_);
    ASSERT_EQ(task.Convert(source, dest, nullptr), crOK);
    EXPECT_EQ(runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), dest}).Code, 0);
    const QString fonts = runTool(QStringLiteral("pdffonts"), {dest}).Out;
    EXPECT_EQ(fonts.trimmed().split(u'\n').size(), 2) << fonts.toStdString();
    EXPECT_TRUE(pdfInfo(dest).contains(QStringLiteral("(A4)")));
    EXPECT_TRUE(runTool(QStringLiteral("pdftotext"), {dest, QStringLiteral("-")}).Out.trimmed().isEmpty());
}

TEST_F(THtmlPdfTest, HelperTable)
{
    EXPECT_EQ(ClearStyleAttribute(QStringLiteral("<img style=\"a:b\" src=x>")),
              QStringLiteral("<img style=\"\"  src=x>"));
    EXPECT_EQ(ClearStyleAttribute(QStringLiteral("<img src=x>")), QStringLiteral("<img src=x>"));
    struct TCase
    {
        QByteArray Bytes;
        int Kind;
    };
    const TCase cases[] = {
        {QByteArray("GIF89a") + QByteArray(10, 0), 2},
        {QByteArray("BM") + QByteArray(14, 0), 4},
        {pngBytes(1, 1), 3},
        {QByteArray("II\x2A\x00", 4) + QByteArray(8, 0), 5},
        {QByteArray("MM\x00\x2A", 4) + QByteArray(8, 0), 5},
        {QByteArray("GIF89a"), 0},
        {QByteArray(20, 'x') + "\xFF\xD8\xFF", 1},
        {QByteArray("\xFF\xD8\xFF"), 1},
        {QByteArray(200, 'x') + "\xFF\xD8\xFF", 0},
    };
    for (const TCase &c : cases) {
        QBuffer b;
        b.setData(c.Bytes);
        b.open(QIODevice::ReadOnly);
        EXPECT_EQ(DetectImageFormat(b), c.Kind) << c.Bytes.left(8).toHex().toStdString();
        EXPECT_EQ(b.pos(), 0);
    }
}

// --- Code 0 through the batch converter

class TPlainController : public ITaskController
{
public:
    void AskOverwrite(QObject *, QString &, TConvertResult &CheckResult) override { CheckResult = crOK; }
    void FileNotFound(QObject *, QString &, TConvertResult &CheckResult) override { CheckResult = crSkip; }
    void CustomEvent(QObject *, int, TConvertResult &CheckResult, void *) override { CheckResult = crSkip; }
};

class THighlightPdfTest : public THtmlPdfTest
{
protected:
    static void SetUpTestSuite()
    {
        const int base = HighlightCodeBase;
        HighlightCodeBase = 0;
        if (!ConverterManager().GetTask(xctPDF))
            registerXMLTaskPDFHighlight();
        HighlightCodeBase = base;
        registerHclHTMPDFTask();
    }
    void SetUp() override
    {
        THtmlPdfTest::SetUp();
        if (!havePdfTools())
            GTEST_SKIP() << "qpdf or poppler-utils missing";
    }
    // Converts the sources into out/ (or Dest); answers the converted count.
    int convert(const QStringList &Sources, const QString &Dest = QString())
    {
        QDir(path(QStringLiteral("out"))).removeRecursively();
        xml_.SetConvertType(xctPDF);
        xml_.NoGUI = true;
        xml_.SetDestination(Dest.isEmpty() ? path(QStringLiteral("out/")) : Dest);
        xml_.List()->Clear();
        for (const QString &s : Sources)
            xml_.List()->Add(s);
        TCustomConverter converter(&xml_);
        converter.SetController(std::make_shared<TPlainController>());
        converter.Execute();
        return converter.ConvertedCount();
    }
    QString outOf(const QString &Name) const { return path(QStringLiteral("out/")) + Name; }

    TXMLProperties xml_;
};

const QByteArray kXml = "<?xml version=\"1.0\"?>\n<catalog><book id=\"1\"><title>Alpha</title>"
                        "<author>Beta</author></book><magazine/></catalog>\n";
const QByteArray kJson = "{\"library\": {\"shelf\": [1, 2], \"keeper\": \"Gamma\"}}";

TEST_F(THighlightPdfTest, XmlAndJsonBecomeCheckedPdf)
{
    const QString xml = file(QStringLiteral("doc.xml"), kXml);
    const QString json = file(QStringLiteral("data.json"), kJson);
    ASSERT_EQ(convert({xml, json}), 2);
    const struct
    {
        QString Pdf;
        QStringList Names;
    } outputs[] = {{outOf(QStringLiteral("doc.pdf")),
                    {QStringLiteral("catalog"), QStringLiteral("book"), QStringLiteral("title"),
                     QStringLiteral("author"), QStringLiteral("magazine")}},
                   {outOf(QStringLiteral("data.pdf")),
                    {QStringLiteral("library"), QStringLiteral("shelf"), QStringLiteral("keeper")}}};
    for (const auto &o : outputs) {
        SCOPED_TRACE(o.Pdf.toStdString());
        ASSERT_TRUE(QFileInfo::exists(o.Pdf));
        EXPECT_EQ(runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), o.Pdf}).Code, 0);
        const QString info = pdfInfo(o.Pdf);
        EXPECT_TRUE(info.contains(QStringLiteral("(A4)"))) << info.toStdString();
        EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Creator:\\s+Brevandi"))));
        EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("PDF version:\\s+1.5"))));
        const QString text = runTool(QStringLiteral("pdftotext"), {o.Pdf, QStringLiteral("-")}).Out;
        for (const QString &name : o.Names)
            EXPECT_TRUE(text.contains(name)) << name.toStdString();
        const QStringList fonts = runTool(QStringLiteral("pdffonts"), {o.Pdf}).Out.trimmed().split(u'\n');
        ASSERT_GT(fonts.size(), 2);
        for (const QString &line : fonts.mid(2))
            EXPECT_TRUE(line.contains(QRegularExpression(QStringLiteral(" yes ")))) << line.toStdString();
    }
    // No file is left beside the outputs.
    EXPECT_EQ(QDir(path(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST_F(THighlightPdfTest, VersionsPdfAProtectionAndLinearisation)
{
    const QString xml = file(QStringLiteral("doc.xml"), kXml);
    const QString out = outOf(QStringLiteral("doc.pdf"));
    TPDFFileProperties *pdf = xml_.HTML()->PDF();

    pdf->SetVersion(QStringLiteral("1.7"));
    ASSERT_EQ(convert({xml}), 1);
    EXPECT_TRUE(pdfInfo(out).contains(QRegularExpression(QStringLiteral("PDF version:\\s+1.6"))));
    pdf->SetVersion(QStringLiteral("1.4"));
    pdf->Info()->Creator = QStringLiteral("Maker");
    ASSERT_EQ(convert({xml}), 1);
    EXPECT_TRUE(pdfInfo(out).contains(QRegularExpression(QStringLiteral("PDF version:\\s+1.4"))));
    EXPECT_TRUE(pdfInfo(out).contains(QRegularExpression(QStringLiteral("Creator:\\s+Maker"))));

    pdf->SetPDFA(true);
    ASSERT_EQ(convert({xml}), 1);
    EXPECT_EQ(runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), out}).Code, 0);
    EXPECT_TRUE(runTool(QStringLiteral("pdfinfo"), {QStringLiteral("-meta"), out})
                    .Out.contains(QStringLiteral("pdfaid")));
    pdf->SetPDFA(false);

    pdf->Encrypt()->SetUserPassword(QStringLiteral("user-secret"));
    pdf->Encrypt()->SetOwnerPassword(QStringLiteral("owner-secret"));
    pdf->Encrypt()->SetStrength(es256AES_10X);
    pdf->SetOptions(pdf->Options() | poLinearized);
    ASSERT_EQ(convert({xml}), 1);
    const QString shown = runTool(QStringLiteral("qpdf"), {QStringLiteral("--show-encryption"),
                                                           QStringLiteral("--password=user-secret"), out})
                              .Out;
    EXPECT_TRUE(shown.contains(QStringLiteral("R = 6"))) << shown.toStdString();
    EXPECT_NE(runTool(QStringLiteral("pdftotext"), {out, QStringLiteral("-")}).Code, 0);
    EXPECT_EQ(runTool(QStringLiteral("pdftotext"),
                      {QStringLiteral("-upw"), QStringLiteral("user-secret"), out, QStringLiteral("-")})
                  .Code,
              0);
    EXPECT_EQ(runTool(QStringLiteral("qpdf"), {QStringLiteral("--password=owner-secret"),
                                               QStringLiteral("--check-linearization"), out})
                  .Code,
              0);

    // A combined batch: the parts handed to the join function are plain.
    testsupport::TPdfJoinRecorder join;
    const QStringList &parts = join.Parts();
    xml_.SetCombineFiles(true);
    const QString second = file(QStringLiteral("two.xml"), kXml);
    const QString joined = outOf(QStringLiteral("joined.pdf"));
    EXPECT_EQ(convert({xml, second}, joined), 2);
    EXPECT_EQ(parts.size(), 2);
    EXPECT_TRUE(QFileInfo::exists(joined));
    // The parts went with the batch.
    for (const QString &part : std::as_const(parts))
        EXPECT_FALSE(QFileInfo::exists(part));
    EXPECT_TRUE(join.Plain());
}

// The renderer fails on the file named in FailOn; the older converter takes that file over.
class TFailOnOnePdfTask : public ThclHTMPDFTask
{
public:
    using ThclHTMPDFTask::ThclHTMPDFTask;
    TConvertResult SaveFile(const QString &Dest) override
    {
        if (++Calls == FailOn)
            throw EHtRenderError("layout failed");
        return ThclHTMPDFTask::SaveFile(Dest);
    }
    static inline int Calls = 0;
    static inline int FailOn = 0;
};

// A combined batch logs what happened: no error for the files it converted, each part handed to
// the join exists (also after a failing writer), and a join that fails packs nothing temporary.
TEST_F(THighlightPdfTest, CombinedBatchLogReportsWhatHappened)
{
    const QString one = file(QStringLiteral("one.xml"), kXml);
    const QString two = file(QStringLiteral("two.xml"), kXml);
    const QString joined = outOf(QStringLiteral("joined.pdf"));
    TxLogFile log;
    log.SetVerbosity(lvDetail);
    xml_.SetLog(&log);
    xml_.SetCombineFiles(true);
    const auto logLines = [&log](const char *Level) {
        QStringList lines;
        for (const QString &line : QString::fromUtf8(readAll(log.Filename())).split(QStringLiteral("\r\n")))
            if (line.startsWith(QLatin1String(Level) + u'\t'))
                lines << line;
        return lines;
    };
    {
        SCOPED_TRACE("good batch");
        testsupport::TPdfJoinRecorder join;
        log.SetFilename(path(QStringLiteral("logs/good.log")));
        EXPECT_EQ(convert({one, two}, joined), 2);
        EXPECT_TRUE(QFileInfo::exists(joined));
        EXPECT_EQ(join.Parts().size(), 2);
        EXPECT_TRUE(join.Missing().isEmpty()) << join.Missing().join(u' ').toStdString();
        EXPECT_EQ(logLines("error"), QStringList());
        EXPECT_EQ(logLines("success").filter(QStringLiteral("combine complete")).size(), 1);
    }
    {
        SCOPED_TRACE("the renderer fails on the second file");
        testsupport::TPdfJoinRecorder join;
        log.SetFilename(path(QStringLiteral("logs/writer.log")));
        RegisterChildTaskClass(QStringLiteral("ThclHTMPDFTask"), ChildTaskClassOf<TFailOnOnePdfTask>());
        RegisterChildTaskClass(QString::fromLatin1(HTMLiteTaskClass), ChildTaskClassOf<TFakeLite>());
        TFailOnOnePdfTask::Calls = 0;
        TFailOnOnePdfTask::FailOn = 2;
        EXPECT_EQ(convert({one, two}, joined), 2);
        registerHclHTMPDFTask();
        UnregisterChildTaskClass(QString::fromLatin1(HTMLiteTaskClass));
        EXPECT_EQ(join.Parts().size(), 2);
        EXPECT_TRUE(join.Missing().isEmpty()) << join.Missing().join(u' ').toStdString();
        EXPECT_EQ(logLines("error"), QStringList());
        EXPECT_EQ(logLines("warning").filter(QStringLiteral("HCL Problem: layout failed")).size(), 1);
    }
    {
        SCOPED_TRACE("the join fails");
        ConverterManager().UnregisterCombine(QStringLiteral("PDF"));
        ConverterManager().RegisterCombine(QStringLiteral("PDF"),
                                           [](TCustomTask *, const QString &) { return crSkip; });
        log.SetFilename(path(QStringLiteral("logs/join.log")));
        xml_.PackAfterConvert = true;
        QFile::remove(joined);
        EXPECT_EQ(convert({one, two}, joined), 2);
        xml_.PackAfterConvert = false;
        ConverterManager().UnregisterCombine(QStringLiteral("PDF"));
        // Nothing is packed; each converted part is an output of its own that the log names.
        EXPECT_FALSE(QFileInfo::exists(outOf(QStringLiteral("joined.zip"))));
        const QStringList kept = logLines("warning").filter(QStringLiteral("Converted part of "));
        ASSERT_EQ(kept.size(), 2);
        const QString keptPrefix = outOf(QStringLiteral("joined")) + u'(';
        for (const QString &line : kept) {
            const QString name = line.section(u'\t', 2, 2).remove(QChar(u'"'));
            const bool beside = name.startsWith(keptPrefix);
            EXPECT_TRUE(beside) << name.toStdString();
            EXPECT_EQ(runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), name}).Code, 0);
        }
        // Each part names the file of the batch it was made from, not the renderer's intermediate.
        for (const QString &source : {one, two})
            EXPECT_EQ(kept.filter(QStringLiteral("Converted part of ") + source).size(), 1)
                << source.toStdString();
        EXPECT_EQ(logLines("warning").filter(QStringLiteral("pack skipped")).size(), 1);
    }
    xml_.SetCombineFiles(false);
    xml_.SetLog(nullptr);
}

// The text of every page as poppler reads it, normalised (NFKC) so that presentation forms and
// compatibility characters compare as what they stand for.
QString pdfText(const QString &Pdf)
{
    return runTool(QStringLiteral("pdftotext"), {Pdf, QStringLiteral("-")})
        .Out.normalized(QString::NormalizationForm_KC);
}

// mupdf writes a character beyond the first plane as two halves of UTF-8 each.
QString fromMupdfUtf8(const QByteArray &Bytes)
{
    QString text;
    qsizetype from = 0;
    for (qsizetype i = 0; i + 2 < Bytes.size(); ++i) {
        const uchar b0 = uchar(Bytes[i]), b1 = uchar(Bytes[i + 1]), b2 = uchar(Bytes[i + 2]);
        if (b0 != 0xED || b1 < 0xA0 || b1 > 0xBF || (b2 & 0xC0) != 0x80)
            continue;
        text += QString::fromUtf8(Bytes.mid(from, i - from));
        text += QChar(char16_t(((b0 & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F)));
        from = i + 3;
        i += 2;
    }
    text += QString::fromUtf8(Bytes.mid(from));
    return text;
}

// The text of every page as readers that take text in the order it is drawn give it: mupdf, and
// poppler in raw order; normalised as pdfText's.
QString mupdfText(const QString &Pdf)
{
    // Its warnings go with the output: the text is taken from a file.
    const QString out = Pdf + QStringLiteral(".txt");
    runTool(QStringLiteral("mutool"), {QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-F"),
                                       QStringLiteral("txt"), QStringLiteral("-o"), out, Pdf});
    return fromMupdfUtf8(readAll(out)).normalized(QString::NormalizationForm_KC);
}

QString rawText(const QString &Pdf)
{
    return runTool(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), Pdf, QStringLiteral("-")})
        .Out.normalized(QString::NormalizationForm_KC);
}

QString drawnText(const QString &Pdf, bool Mupdf)
{
    return Mupdf ? mupdfText(Pdf) : rawText(Pdf);
}

// Poppler lays a page of mostly left-to-right text from a right-to-left run's first strong
// character on, so a mark that ends such a word is read before it: no placement changes that,
// only a character added after the mark, which copy and paste would then carry.
bool rightToLeftEndingWithAMark(const QString &Word)
{
    const QChar::Category last = QChar::category(Word.toUcs4().constLast());
    const bool marked = last == QChar::Mark_NonSpacing || last == QChar::Mark_SpacingCombining;
    return marked && (Word.front().direction() == QChar::DirR || Word.front().direction() == QChar::DirAL);
}

// Page sizes in points, page by page.
QList<QSizeF> pageSizes(const QString &Pdf)
{
    QList<QSizeF> sizes;
    const QRegularExpressionMatch pages =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(pdfInfo(Pdf));
    if (!pages.hasMatch())
        return sizes;
    static const QRegularExpression size(QStringLiteral("Page\\s+\\d+ size:\\s+([0-9.]+) x ([0-9.]+) pts"));
    const QString info = runTool(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"),
                                                             QStringLiteral("-l"), pages.captured(1), Pdf})
                             .Out;
    for (auto it = size.globalMatch(info); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        sizes << QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble());
    }
    return sizes;
}

// The rows of pdftotext -bbox as it gives them: its words in their order, those whose middles lie
// within a few points of one another one row, a space where a gap lies between two of them (a
// word whose glyphs come from two fonts is given in pieces that touch).
QStringList bboxRows(const QString &File)
{
    const TToolRun r =
        runTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), File, QStringLiteral("-")});
    static const QRegularExpression word(QStringLiteral(
        "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>"));
    QStringList rows;
    double middle = -100, right = 0;
    for (auto it = word.globalMatch(r.Out); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const double y = (m.captured(2).toDouble() + m.captured(4).toDouble()) / 2;
        if (std::abs(y - middle) > 3) {
            rows << QString();
            middle = y;
        } else if (m.captured(1).toDouble() - right > 2) {
            rows.last() += u' ';
        }
        right = m.captured(3).toDouble();
        rows.last() += QString(m.captured(5))
                           .replace(QLatin1String("&lt;"), QLatin1String("<"))
                           .replace(QLatin1String("&gt;"), QLatin1String(">"))
                           .replace(QLatin1String("&quot;"), QLatin1String("\""))
                           .replace(QLatin1String("&amp;"), QLatin1String("&"))
                           .normalized(QString::NormalizationForm_KC);
    }
    return rows;
}

TEST_F(THighlightPdfTest, EveryScriptReachesThePdf)
{
    const struct
    {
        const char *Script;
        const char *Sample;
    } samples[] = {
        {"Latin", "Crème brûlée façade Ångström"},
        // Accents as marks of their own, set by the font on their letters.
        {"Latin decomposed", "Cafe\u0301 re\u0301sume\u0301 nai\u0308ve"},
        {"Greek", "Καλημέρα κόσμε"},
        {"Cyrillic", "Съешь же ещё этих булок"},
        {"Hebrew", "שלום עולם"},
        {"Arabic", "مرحبا بالعالم"},
        {"Devanagari", "नमस्ते दुनिया क्षत्रिय हिन्दी"},
        {"Thai", "สวัสดีชาวโลก ที่นี่ น้ำ"},
        // Tone marks over lower vowels and vowel signs, set by the font over the next letter or
        // before their own, each word read back whole and in its place.
        {"Thai words", "รู้จัก ABC อยู่บ้าน ผู้ใหญ่"},
        {"Thai more", "ผู้หญิง ผู้ชาย รู้สึก อยู่ไหน"},
        {"Thai short", "ครู่หนึ่ง ชู่ว ไม่ ก็ ได้ ที่"},
        {"Lao", "ເຈົ້າ ບໍ່ ນ້ຳ"},
        {"Lao words", "ຮູ້ຈັກ ສະບາຍດີ ບໍ່ ເຈົ້າ ABC"},
        {"Tibetan", "བོད་ཡིག སྐད་ཡིག ཀུན་ལ ABC"},
        {"Syriac", "ܫܠܡܐ ܥܠܡܐ"},
        {"NKo", "ߒߞߏ ߞߊ߲ߜߍ"},
        {"Mongolian", "ᠮᠣᠩᠭᠣᠯ ᠪᠢᠴᠢᠭ"},
        {"Thaana", "ދިވެހި ބަސް"},
        {"Korean", "안녕하세요 세계"},
        // Ideographs whose glyph the font shares with a radical.
        {"Chinese", "你好世界 页 長"},
        {"Chinese and Japanese words", "中文 日本語 漢字 文字"},
        {"Japanese", "こんにちは世界カタカナ"},
        {"Emoji", "😀 🎉 👍🏽 ❤️ 👨‍👩‍👧 🇩🇪"},
    };
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<scripts>\n", json = "{\n";
    for (const auto &s : samples) {
        xml += QByteArray("  <text script=\"") + s.Script + "\" sample=\"" + s.Sample + "\">" + s.Sample +
               "</text>\n";
        json += QByteArray("  \"") + s.Script + "\": \"" + s.Sample + "\",\n";
    }
    xml += "</scripts>\n";
    json += "  \"end\": 0\n}\n";
    const QString source = file(QStringLiteral("scripts.xml"), xml);
    ASSERT_EQ(convert({source, file(QStringLiteral("samples.json"), json)}), 2);
    const QString text = pdfText(outOf(QStringLiteral("scripts.pdf")));
    const QString jsonText = pdfText(outOf(QStringLiteral("samples.pdf")));
    // The row of pdftotext -bbox that holds a text.
    const QStringList xmlRows = bboxRows(outOf(QStringLiteral("scripts.pdf"))),
                      jsonRows = bboxRows(outOf(QStringLiteral("samples.pdf")));
    const auto rowWith = [](const QStringList &Rows, const QString &Part) {
        for (const QString &row : Rows)
            if (row.contains(Part))
                return row;
        return QString();
    };
    // Drawn by a reader without complaint: no glyph of a cluster lies outside its font's box.
    const QString drawn =
        runTool(QStringLiteral("pdftoppm"),
                {QStringLiteral("-r"), QStringLiteral("150"), QStringLiteral("-png"),
                 outOf(QStringLiteral("scripts.pdf")), path(QStringLiteral("scripts-page"))})
            .Out;
    EXPECT_FALSE(drawn.contains(QStringLiteral("Bad bounding box"))) << drawn.toStdString();
    const QString mupdfRead = mupdfText(outOf(QStringLiteral("scripts.pdf")));
    QString all;
    for (const auto &s : samples) {
        SCOPED_TRACE(s.Script);
        const QString sample = QString::fromUtf8(s.Sample).normalized(QString::NormalizationForm_KC);
        all += sample;
        // In the element and in the attribute, each word as it was written. Poppler orders a page
        // of left-to-right text by taking a right-to-left run from its first strong character, so
        // a word that ends the run with a mark is looked for where the text is read in the order
        // it is drawn.
        for (const QString &word : sample.split(u' ')) {
            const QString &in = rightToLeftEndingWithAMark(word) ? mupdfRead : text;
            EXPECT_GE(in.count(word), 2) << word.toStdString() << "\n" << in.toStdString();
        }
        // Left-to-right lines read back whole, in their places.
        const bool rtl = std::any_of(sample.begin(), sample.end(), [](QChar c) {
            return c.direction() == QChar::DirR || c.direction() == QChar::DirAL;
        });
        if (!rtl) {
            EXPECT_TRUE(text.contains(QStringLiteral("sample=\"%1\">%1</text>").arg(sample)))
                << text.toStdString();
            const QString script = QString::fromUtf8(s.Script);
            EXPECT_TRUE(jsonText.contains(QStringLiteral("\"%1\": \"%2\",").arg(script, sample)))
                << jsonText.toStdString();
            // Each word where it stands: the row reads as the line.
            const QString line =
                QStringLiteral("<text script=\"%1\" sample=\"%2\">%2</text>").arg(script, sample);
            EXPECT_EQ(rowWith(xmlRows, QStringLiteral("script=\"%1\"").arg(script)).toStdString(),
                      line.toStdString());
            EXPECT_EQ(rowWith(jsonRows, QStringLiteral("\"%1\":").arg(script)).toStdString(),
                      QStringLiteral("\"%1\": \"%2\",").arg(script, sample).toStdString());
        }
    }
    // Each character beyond ASCII as often as the samples hold it, twice: none of them lost in a
    // shaped cluster, none found a second time.
    const QList<uint> chars = all.toUcs4();
    const QList<uint> found = text.toUcs4();
    for (const uint c : QSet<uint>(chars.begin(), chars.end())) {
        if (c < 0x80)
            continue;
        EXPECT_EQ(found.count(c), 2 * chars.count(c)) << "U+" << std::hex << c << "\n" << text.toStdString();
    }
    // Readers that take text in the order it is drawn find the same: each word whole, each
    // character as often. Poppler takes a right-to-left word that ends with a mark as its default
    // order does (above).
    if (QStandardPaths::findExecutable(QStringLiteral("mutool")).isEmpty())
        ADD_FAILURE() << "mutool (mupdf-tools) missing";
    const struct
    {
        QString Pdf;
        bool Mupdf;
        int Times; // the samples' words and characters in the file
    } readers[] = {{outOf(QStringLiteral("scripts.pdf")), false, 2},
                   {outOf(QStringLiteral("scripts.pdf")), true, 2},
                   {outOf(QStringLiteral("samples.pdf")), false, 1},
                   {outOf(QStringLiteral("samples.pdf")), true, 1}};
    for (const auto &r : readers) {
        SCOPED_TRACE((r.Mupdf ? "mutool " : "pdftotext -raw ") + r.Pdf.toStdString());
        const QString drawn = drawnText(r.Pdf, r.Mupdf);
        for (const auto &s : samples) {
            for (const QString &word :
                 QString::fromUtf8(s.Sample).normalized(QString::NormalizationForm_KC).split(u' '))
                if (r.Mupdf || !rightToLeftEndingWithAMark(word)) {
                    EXPECT_GE(drawn.count(word), r.Times) << s.Script << ": " << word.toStdString() << "\n"
                                                          << drawn.toStdString();
                }
        }
        const QList<uint> read = drawn.toUcs4();
        for (const uint c : QSet<uint>(chars.begin(), chars.end())) {
            if (c < 0x80)
                continue;
            EXPECT_EQ(read.count(c), r.Times * chars.count(c)) << "U+" << std::hex << c;
        }
    }
}

// Characters beyond the first plane, more distinct ones than one font of the hidden text holds,
// each read back once in its place.
TEST_F(THighlightPdfTest, ManyCharactersBeyondTheFirstPlaneReadBack)
{
    QString rare;
    for (char32_t c = 0x20000; c < 0x20000 + 300; ++c)
        rare += QString::fromUcs4(&c, 1);
    const QString source = file(QStringLiteral("rare.xml"), "<r>" + rare.toUtf8() + "</r>\n");
    ASSERT_EQ(convert({source}), 1);
    QString text = pdfText(outOf(QStringLiteral("rare.pdf")));
    text.remove(QRegularExpression(QStringLiteral("\\s"))).remove(QChar(0x21AA)); // rows joined again
    EXPECT_EQ(text.toStdString(), (QStringLiteral("<r>") + rare + QStringLiteral("</r>")).toStdString());
}

// Words of pdftotext -bbox row by row (words whose middles lie within a few points of one
// another, as glyphs of different fonts on one baseline do), each row left to right.
QList<QList<QPair<QString, QRectF>>> wordRows(const QString &File)
{
    QList<QPair<QString, QRectF>> words;
    const QMultiHash<QString, QRectF> boxes = wordBoxes(File);
    for (auto it = boxes.cbegin(); it != boxes.cend(); ++it)
        words.append({it.key(), it.value()});
    std::sort(words.begin(), words.end(),
              [](const auto &a, const auto &b) { return a.second.center().y() < b.second.center().y(); });
    QList<QList<QPair<QString, QRectF>>> rows;
    for (const auto &w : words) {
        if (rows.isEmpty() || w.second.center().y() - rows.last().first().second.center().y() > 3)
            rows.append(QList<QPair<QString, QRectF>>());
        rows.last().append(w);
    }
    for (auto &row : rows)
        std::sort(row.begin(), row.end(),
                  [](const auto &a, const auto &b) { return a.second.left() < b.second.left(); });
    return rows;
}

// Source lines read left to right whatever script they start with: a row that begins with a
// right-to-left word keeps its indentation and its markup order, and the brackets within the
// right-to-left run read as they were written.
TEST_F(THighlightPdfTest, RightToLeftTextInLeftToRightRows)
{
    const QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<shelf>\n"
                           "<كتاب lang=\"ar\">نص</كتاب>\n<book lang=\"en\">text</book>\n"
                           "<note>שלום (עולם)</note>\n</shelf>\n";
    const QByteArray json = "[\"שלום\", \"abc\"]";
    ASSERT_EQ(convert({file(QStringLiteral("rtl.xml"), xml), file(QStringLiteral("list.json"), json)}), 2);
    // The row that holds a word with a character of a range, and where each word of it starts.
    using TRow = QList<QPair<QString, QRectF>>;
    const auto rowWith = [](const QList<TRow> &Rows, const std::function<bool(const QString &)> &Has) {
        for (const TRow &row : Rows)
            for (const auto &w : row)
                if (Has(w.first))
                    return row;
        return TRow();
    };
    const auto inRange = [](char16_t From, char16_t To) {
        return [From, To](const QString &Word) {
            return std::any_of(Word.begin(), Word.end(),
                               [&](QChar c) { return c.unicode() >= From && c.unicode() <= To; });
        };
    };
    const auto containing = [](const QString &Part) {
        return [Part](const QString &Word) { return Word.contains(Part); };
    };
    const QString xmlPdf = outOf(QStringLiteral("rtl.pdf")), jsonPdf = outOf(QStringLiteral("list.pdf"));
    const struct
    {
        const char *Name;
        QString Pdf;
        std::function<bool(const QString &)> RightToLeft, LeftToRight;
    } rows[] = {{"Arabic element", xmlPdf, inRange(0x0600, 0x06FF), containing(QStringLiteral("book"))},
                {"Hebrew item", jsonPdf, inRange(0x05D0, 0x05EA), containing(QStringLiteral("abc"))}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.Name);
        const QList<TRow> all = wordRows(r.Pdf);
        const TRow rtl = rowWith(all, r.RightToLeft), ltr = rowWith(all, r.LeftToRight);
        ASSERT_FALSE(rtl.isEmpty());
        ASSERT_FALSE(ltr.isEmpty());
        // Indented alike: the rows begin at the same place, with the same character.
        EXPECT_NEAR(rtl.first().second.left(), ltr.first().second.left(), 0.5);
        EXPECT_EQ(rtl.first().first.left(1), ltr.first().first.left(1));
    }
    // The element's name comes before its attribute.
    const TRow arabic = rowWith(wordRows(xmlPdf), containing(QStringLiteral("lang=")));
    qreal name = -1, attribute = -1;
    for (const auto &w : arabic) {
        if (inRange(0x0600, 0x06FF)(w.first) && name < 0)
            name = w.second.left();
        if (w.first.contains(QStringLiteral("lang=")))
            attribute = w.second.left();
    }
    ASSERT_GE(name, 0);
    ASSERT_GE(attribute, 0);
    EXPECT_LT(name, attribute);
    EXPECT_TRUE(pdfText(xmlPdf).contains(QStringLiteral("(עולם)"))) << pdfText(xmlPdf).toStdString();
}

// Each name, value and text of a row is laid out as a stretch of its own: between two
// right-to-left words, quotes, colons and markup stay where the file has them, the words inside
// still read right to left, and the text read back is the file's, with nothing added.
TEST_F(THighlightPdfTest, RightToLeftRowsKeepTheOrderOfTheirTokens)
{
    const QByteArray json = "{\"שם\": \"ערך\", \"n\": 1}";
    // Thaana is drawn in a font of its own, which the layout refuses.
    const QByteArray xml = "<r><שם>\"ציטוט\"</שם><n v=\"مرحبا\">عالم</n><t a=\"ދިވެހި\">ބަސް</t></r>";
    ASSERT_EQ(convert({file(QStringLiteral("kv.json"), json), file(QStringLiteral("row.xml"), xml)}), 2);
    const QString jsonPdf = outOf(QStringLiteral("kv.pdf")), xmlPdf = outOf(QStringLiteral("row.pdf"));
    // Each row as poppler lays its words out, left to right: a word's characters as it lays them
    // (a right-to-left word reads backwards there).
    const QStringList jsonRows = bboxRows(jsonPdf), xmlRows = bboxRows(xmlPdf);
    const auto rowWith = [](const QStringList &Rows, QChar Probe) {
        for (const QString &row : Rows)
            if (row.contains(Probe))
                return row;
        return QString();
    };
    // Where the first character of any of some parts (apart by spaces) lies along the row.
    const auto at = [](const QString &Row, const QString &Parts) {
        qsizetype first = -1;
        for (const QString &part : Parts.split(u' ')) {
            const qsizetype i = Row.indexOf(part);
            if (i >= 0 && (first < 0 || i < first))
                first = i;
        }
        return first;
    };
    const struct
    {
        const char *Name;
        const QStringList &Rows;
        QStringList Groups; // what shows each token (or tokens) of one row, in the file's order
    } rows[] = {
        {"key before value", jsonRows, {QStringLiteral("ש ם"), QStringLiteral("ע ר ך")}},
        {"text before end tag", xmlRows, {QStringLiteral("צ י ט ו"), QStringLiteral("/")}},
        {"attribute value before text",
         xmlRows,
         {QStringLiteral("v="), QStringLiteral("ر ح ب"), QStringLiteral("ع ل"), QStringLiteral("/n")}},
        {"value in its own font before text",
         xmlRows,
         {QStringLiteral("a="), QStringLiteral("ދ ވ ހ"), QStringLiteral("ބ ސ"), QStringLiteral("t>")}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.Name);
        const QString joined = r.Groups.join(QString());
        const QString row = rowWith(
            r.Rows, *std::find_if(joined.begin(), joined.end(), [](QChar c) { return c.unicode() >= 0x80; }));
        qsizetype before = -1;
        for (const QString &g : r.Groups) {
            const qsizetype i = at(row, g);
            EXPECT_GT(i, before) << g.toStdString() << " in " << row.toStdString();
            before = i;
        }
    }
    // The words inside read right to left.
    for (const auto &[found, word] :
         {std::pair{&jsonRows, QStringLiteral("ערך")}, std::pair{&jsonRows, QStringLiteral("שם")},
          std::pair{&xmlRows, QStringLiteral("رحب")}}) {
        QString backwards = word;
        std::reverse(backwards.begin(), backwards.end());
        EXPECT_TRUE(rowWith(*found, word.at(0)).contains(backwards)) << word.toStdString();
    }
    // The text is the file's: each character once, no mark of the layout's.
    for (const auto &[pdf, source] : {std::pair{jsonPdf, json}, std::pair{xmlPdf, xml}}) {
        const QList<uint> found = pdfText(pdf).toUcs4();
        const QList<uint> chars = QString::fromUtf8(source).toUcs4();
        EXPECT_FALSE(found.contains(0x2066) || found.contains(0x2069));
        for (const uint c : QSet<uint>(chars.begin(), chars.end())) {
            if (c < 0x80)
                continue;
            EXPECT_EQ(found.count(c), chars.count(c)) << "U+" << std::hex << c;
        }
    }
}

// Each character beyond ASCII, and each digit, read as often as Source holds it (none lost, none
// read twice) in the text a reader gives.
void expectReadOnce(const QString &Read, const QString &Source, const char *Reader)
{
    const QList<uint> read = Read.toUcs4(),
                      source = Source.normalized(QString::NormalizationForm_KC).toUcs4();
    for (const uint c : QSet<uint>(source.begin(), source.end())) {
        if (c >= 0x80 || (c >= '0' && c <= '9')) {
            EXPECT_EQ(read.count(c), source.count(c)) << Reader << ": U+" << std::hex << c << std::dec << "\n"
                                                      << Read.toStdString();
        }
    }
}

// An address book in Hebrew, the words of a value apart by blanks, commas and numbers: readers
// that take text in the order it is drawn read each value's words whole and in reading order,
// each character once; so does poppler ordering text by where it lies, on a page it reads left to
// right (the XML) and on one it reads from the right (the JSON, mostly Hebrew), for the values
// without a number (a number it keeps apart from the words around by rules of its own).
TEST_F(THighlightPdfTest, RightToLeftValuesReadInReadingOrder)
{
    const QStringList values = {
        QStringLiteral("דוד כהן"),
        QStringLiteral("תל אביב, הרצל 12"),
        QStringLiteral("רוטשילד 5, תל אביב"),
        QStringLiteral("בן יהודה 30, ירושלים"),
        QStringLiteral("אחד, שניים, שלושה"),
        QStringLiteral("(חדש)"),
        QStringLiteral("משה בן דוד"),
        QStringLiteral("בן יהודה 30 ירושלים"),
        QStringLiteral("קומה 3 דירה 7"),
    };
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<contacts>\n"),
            json = QStringLiteral("{\n  \"contacts\": [\n");
    for (qsizetype i = 0; i + 2 < values.size(); ++i) {
        xml += QStringLiteral(
                   "  <contact id=\"%1\"><name>%2</name><address>%3</address><note>%4</note></contact>\n")
                   .arg(i)
                   .arg(values[i], values[i + 1], values[i + 2]);
        json +=
            QStringLiteral(
                "    {\"name\": \"%1\", \"address\": \"%2\", \"phone\": \"03-555%3\", \"note\": \"%4\"},\n")
                .arg(values[i], values[i + 1])
                .arg(1000 + i)
                .arg(values[i + 2]);
    }
    xml += QStringLiteral("</contacts>\n");
    json += QStringLiteral("    {}\n  ]\n}\n");
    ASSERT_EQ(convert({file(QStringLiteral("book.xml"), xml.toUtf8()),
                       file(QStringLiteral("contacts.json"), json.toUtf8())}),
              2);
    // The words of a text (letters and digits) apart by one blank, the reader's marks of direction
    // left out.
    const auto words = [](QString Text) {
        static const QRegularExpression marks(QStringLiteral("[\\x{200E}\\x{200F}\\x{202A}-\\x{202E}]"));
        static const QRegularExpression word(QStringLiteral("\\w+"),
                                             QRegularExpression::UseUnicodePropertiesOption);
        Text.remove(marks);
        QStringList found;
        for (auto it = word.globalMatch(Text); it.hasNext();)
            found += it.next().captured();
        return u' ' + found.join(u' ') + u' ';
    };
    const struct
    {
        const char *Reader;
        QString (*Read)(const QString &);
        const char *Pdf;
        const QString &Source;
        bool Numbers; // the values with a number too
    } reads[] = {{"pdftotext -raw", rawText, "book.pdf", xml, true},
                 {"mutool", mupdfText, "book.pdf", xml, true},
                 {"pdftotext", pdfText, "book.pdf", xml, false},
                 {"pdftotext -raw", rawText, "contacts.pdf", json, true},
                 {"mutool", mupdfText, "contacts.pdf", json, true},
                 {"pdftotext", pdfText, "contacts.pdf", json, false}};
    static const QRegularExpression digit(QStringLiteral("\\d"));
    for (const auto &r : reads) {
        SCOPED_TRACE(std::string(r.Reader) + " " + r.Pdf);
        const QString read = r.Read(outOf(QString::fromLatin1(r.Pdf)));
        const QString found = words(read);
        for (const QString &value : values)
            if (r.Numbers || !value.contains(digit)) {
                EXPECT_TRUE(found.contains(words(value))) << value.toStdString() << "\n"
                                                          << read.toStdString();
            }
        expectReadOnce(read, r.Source, r.Reader);
    }
}

// Words of every script with a number after them in the same token: the number is laid out as a
// run of its own within right-to-left words, and is drawn there, beside the words and what
// follows them, never over them; every reader reads each character once.
TEST_F(THighlightPdfTest, WordsWithANumberAfterThemAreDrawnApartAndReadBack)
{
    const struct
    {
        const char *Script;
        const char *Word;
    } words[] = {{"Latin", "Wort"},     {"Greek", "λέξη"},  {"Cyrillic", "слово"}, {"Hebrew", "מילה"},
                 {"Arabic", "كلمة"},    {"Syriac", "ܡܠܬܐ"}, {"Thaana", "ބަސް"},      {"NKo", "ߞߊ߲ߜߍ"},
                 {"Devanagari", "शब्द"}, {"Thai", "สวัสดี"},   {"Chinese", "汉字"},   {"Korean", "단어"}};
    const char *forms[] = {"%1 12,", "%1 12 x", "(%1 12)"};
    // A word's lines: as element text in each form, and as a JSON value.
    const auto xmlLine = [](const char *Script, const char *Form, const QString &Word) {
        return QStringLiteral("<t s=\"%1\">%2</t>")
            .arg(QString::fromUtf8(Script), QString::fromUtf8(Form).arg(Word));
    };
    const auto jsonLine = [](const QString &Word) { return QStringLiteral("\"%1 12\",").arg(Word); };
    QString xml = QStringLiteral("<r>\n"), json = QStringLiteral("[\n");
    for (const auto &w : words) {
        for (const char *form : forms)
            xml += xmlLine(w.Script, form, QString::fromUtf8(w.Word)) + u'\n';
        json += jsonLine(QString::fromUtf8(w.Word)) + u'\n';
    }
    xml += QStringLiteral("</r>\n");
    json += QStringLiteral("\"end\"]\n");
    ASSERT_EQ(convert({file(QStringLiteral("numbers.xml"), xml.toUtf8()),
                       file(QStringLiteral("list.json"), json.toUtf8())}),
              2);
    for (const auto &[pdf, source] : {std::pair{outOf(QStringLiteral("numbers.pdf")), xml},
                                      std::pair{outOf(QStringLiteral("list.pdf")), json}}) {
        SCOPED_TRACE(pdf.toStdString());
        const QString text = pdfText(pdf);
        expectReadOnce(text, source, "pdftotext");
        expectReadOnce(rawText(pdf), source, "pdftotext -raw");
        expectReadOnce(mupdfText(pdf), source, "mutool");
        // Drawn apart: along each row the words poppler finds follow one another.
        for (const auto &row : wordRows(pdf))
            for (qsizetype i = 1; i < row.size(); ++i)
                EXPECT_GE(row[i].second.left(), row[i - 1].second.right() - 0.5)
                    << row[i - 1].first.toStdString() << " | " << row[i].first.toStdString();
        for (const auto &w : words) {
            SCOPED_TRACE(w.Script);
            const QString word = QString::fromUtf8(w.Word).normalized(QString::NormalizationForm_KC);
            // The number in the word's row: every row of the word holds one.
            const QStringList lines = text.split(u'\n');
            const qsizetype rows = std::count_if(lines.begin(), lines.end(), [&](const QString &l) {
                return std::all_of(word.begin(), word.end(), [&](QChar c) { return l.contains(c); });
            });
            const qsizetype numbered = std::count_if(lines.begin(), lines.end(), [&](const QString &l) {
                return l.contains(QStringLiteral("12")) &&
                       std::all_of(word.begin(), word.end(), [&](QChar c) { return l.contains(c); });
            });
            EXPECT_GT(rows, 0);
            EXPECT_EQ(numbered, rows) << text.toStdString();
            // Left to right, each line reads as written.
            if (word.front().direction() != QChar::DirL)
                continue;
            QStringList written{jsonLine(word)};
            if (source == xml)
                written = {xmlLine(w.Script, forms[0], word), xmlLine(w.Script, forms[1], word),
                           xmlLine(w.Script, forms[2], word)};
            for (const QString &line : written)
                EXPECT_TRUE(text.contains(line)) << line.toStdString() << "\n" << text.toStdString();
        }
    }
}

// Scripts whose fonts have no bold face, in the bold of element text: drawn thicker than the
// same words in an attribute, and each character read once by every reader (the layout thickens
// such a face, and the PDF writer would draw the text twice).
TEST_F(THighlightPdfTest, BoldWithoutABoldFaceIsReadOnce)
{
    const QStringList words = {QStringLiteral("ܣܘܪܝܝܐ"), QStringLiteral("ߒߞߏ"), QStringLiteral("ᠮᠣᠩᠭᠣᠯ")};
    QString xml = QStringLiteral("<r>\n");
    for (const QString &w : words)
        xml += QStringLiteral("<t a=\"%1\"/>\n<t>%1: 3</t>\n").arg(w);
    xml += QStringLiteral("</r>\n");
    ASSERT_EQ(convert({file(QStringLiteral("bold.xml"), xml.toUtf8())}), 1);
    const QString pdf = outOf(QStringLiteral("bold.pdf"));
    const QString text = pdfText(pdf);
    expectReadOnce(text, xml, "pdftotext");
    expectReadOnce(rawText(pdf), xml, "pdftotext -raw");
    expectReadOnce(mupdfText(pdf), xml, "mutool");
    for (const auto &[reader, read] :
         {std::pair{"pdftotext", text}, std::pair{"pdftotext -raw", rawText(pdf)},
          std::pair{"mutool", mupdfText(pdf)}})
        EXPECT_EQ(read.count(u':'), words.size()) << reader << "\n" << read.toStdString();
    // Thicker: more ink over the words' own places in the element than in the attribute.
    ASSERT_EQ(runTool(QStringLiteral("pdftoppm"),
                      {QStringLiteral("-r"), QStringLiteral("288"), QStringLiteral("-png"),
                       QStringLiteral("-singlefile"), pdf, path(QStringLiteral("bold"))})
                  .Code,
              0);
    const QImage page(path(QStringLiteral("bold.png")));
    ASSERT_FALSE(page.isNull());
    const auto ink = [&page](const QRectF &Box) {
        int dark = 0;
        const QRect pixels = QRectF(Box.topLeft() * 4, Box.bottomRight() * 4).toAlignedRect() & page.rect();
        for (int y = pixels.top(); y <= pixels.bottom(); ++y)
            for (int x = pixels.left(); x <= pixels.right(); ++x)
                dark += qGray(page.pixel(x, y)) < 128;
        return dark;
    };
    const auto rows = wordRows(pdf);
    for (const QString &w : words) {
        SCOPED_TRACE(w.toStdString());
        // Where the word's characters lie in each row that holds them, attribute first.
        QList<QRectF> places;
        for (const auto &row : rows) {
            QRectF place;
            for (const auto &word : row)
                if (std::any_of(word.first.begin(), word.first.end(), [&](QChar c) { return w.contains(c); }))
                    place |= word.second;
            if (!place.isEmpty())
                places << place;
        }
        ASSERT_EQ(places.size(), 2);
        EXPECT_GT(ink(places[1]), 1.15 * ink(places[0]) * places[1].width() / places[0].width());
    }
    // A block font without a bold face: its own bold text too.
    const QString html = file(QStringLiteral("mono.html"),
                              "<html><head><meta charset=\"utf-8\"><style>\n"
                              "pre { font-family: \"Noto Mono\"; font-size: 10pt; white-space: pre; }\n"
                              ".b { color: #000000; font-weight: bold; }\n</style></head>\n"
                              "<body><pre><span class=\"b\">Thickened</span> plain\n</pre></body></html>");
    ThclHTMPDFTask task(&props_);
    const QString mono = path(QStringLiteral("mono.pdf"));
    ASSERT_EQ(task.Convert(html, mono, nullptr), crOK);
    for (const auto &[reader, read] :
         {std::pair{"pdftotext", pdfText(mono)}, std::pair{"pdftotext -raw", rawText(mono)},
          std::pair{"mutool", mupdfText(mono)}})
        EXPECT_EQ(read.simplified().toStdString(), "Thickened plain") << reader;
}

// Right-to-left words that end with a mark, and pointed Hebrew, read back with nothing added (an
// invisible mark would go with every copy), each character once, and as written: all of them on a
// page of right-to-left values, pointed Hebrew also among left-to-right markup.
TEST_F(THighlightPdfTest, MarkedRightToLeftWordsReadAsWritten)
{
    const QStringList marked = {QStringLiteral("ދިވެހި"), QStringLiteral("كِتَابٌ"), QStringLiteral("ބަސް")};
    const QStringList pointed = {QStringLiteral("בְּרֵאשִׁית"), QStringLiteral("שָׁלוֹם"), QStringLiteral("תּוֹרָה"),
                                 QStringLiteral("יְרוּשָׁלַיִם")};
    QString json = QStringLiteral("{\"ספר\": [\n"), xml = QStringLiteral("<book>\n");
    for (const QString &w : marked + pointed) {
        json += QStringLiteral("\"%1\",\n").arg(w);
        xml += QStringLiteral("<word>%1</word>\n").arg(w);
    }
    json += QStringLiteral("\"סוף\"]}\n");
    xml += QStringLiteral("</book>\n");
    ASSERT_EQ(convert({file(QStringLiteral("values.json"), json.toUtf8()),
                       file(QStringLiteral("words.xml"), xml.toUtf8())}),
              2);
    const QString values = outOf(QStringLiteral("values.pdf")), words = outOf(QStringLiteral("words.pdf"));
    for (const auto &[pdf, source] : {std::pair{values, json}, std::pair{words, xml}}) {
        SCOPED_TRACE(pdf.toStdString());
        for (const auto &[reader, read] :
             {std::pair{"pdftotext", pdfText(pdf)}, std::pair{"pdftotext -raw", rawText(pdf)},
              std::pair{"mutool", mupdfText(pdf)}}) {
            EXPECT_FALSE(read.contains(QChar(0x200F))) << reader << "\n" << read.toStdString();
            expectReadOnce(read, source, reader);
        }
    }
    const QString valueText = pdfText(values), wordText = pdfText(words);
    for (const QString &w : marked + pointed)
        EXPECT_TRUE(valueText.contains(w.normalized(QString::NormalizationForm_KC)))
            << w.toStdString() << "\n"
            << valueText.toStdString();
    for (const QString &w : pointed)
        EXPECT_TRUE(wordText.contains(w.normalized(QString::NormalizationForm_KC))) << w.toStdString() << "\n"
                                                                                    << wordText.toStdString();
}

// Clusters drawn as outlines or pictures are drawn once per document and placed by reference:
// a page of them costs about what a page of Latin text does, and each distinct emoji sequence is
// one picture, drawn whole from the colour font.
TEST_F(THighlightPdfTest, RepeatedClustersAreDrawnOnce)
{
    const QStringList emoji = {QStringLiteral("🇩🇪"),       QStringLiteral("👨‍👩‍👧"),
                               QStringLiteral("👍🏽"), QStringLiteral("😀"),
                               QStringLiteral("🎉"),        QStringLiteral("🚀")};
    const QStringList devanagari = {QStringLiteral("नमस्ते"), QStringLiteral("दुनिया"), QStringLiteral("क्षत्रिय"),
                                    QStringLiteral("हिन्दी")};
    const QStringList thai = {QStringLiteral("รู้จัก"),   QStringLiteral("อยู่บ้าน"), QStringLiteral("ผู้ใหญ่"),
                              QStringLiteral("ครู่หนึ่ง"), QStringLiteral("ไม่"),    QStringLiteral("ได้")};
    // Rows of words of each kind, and rows of Latin words of as many characters.
    const auto rowsOf = [](const QStringList &Words, int Rows) {
        QString xml = QStringLiteral("<rows>\n");
        for (int r = 0; r < Rows; ++r) {
            xml += QStringLiteral("<r>");
            for (int w = 0; w < 12; ++w)
                xml += Words[(r + w) % Words.size()] + u' ';
            xml += QStringLiteral("</r>\n");
        }
        return (xml + QStringLiteral("</rows>\n")).toUtf8();
    };
    const auto latinLike = [](const QStringList &Words) {
        QStringList latin;
        for (const QString &w : Words)
            latin << QString(w.size(), u'x');
        return latin;
    };
    const struct
    {
        const char *Name;
        QStringList Words;
        double Ratio; // the most its PDF may weigh against the Latin one
    } kinds[] = {{"emoji", emoji, 3}, {"devanagari", devanagari, 3}, {"thai", thai, 3}};
    for (const auto &k : kinds) {
        SCOPED_TRACE(k.Name);
        const QString name = QString::fromLatin1(k.Name);
        ASSERT_EQ(convert({file(name + QStringLiteral(".xml"), rowsOf(k.Words, 600)),
                           file(name + QStringLiteral("-latin.xml"), rowsOf(latinLike(k.Words), 600))}),
                  2);
        const QString pdf = outOf(name + QStringLiteral(".pdf"));
        const qint64 size = QFileInfo(pdf).size(),
                     latin = QFileInfo(outOf(name + QStringLiteral("-latin.pdf"))).size();
        EXPECT_LT(double(size), k.Ratio * double(latin)) << size << " against " << latin;
        EXPECT_EQ(runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf}).Code, 0);
        // Every word read back as often as it was written.
        const QString text = pdfText(pdf);
        for (const QString &w : k.Words)
            EXPECT_EQ(text.count(w.normalized(QString::NormalizationForm_KC)), 600 * 12 / k.Words.size())
                << w.toStdString();
        // The pictures: one for each emoji the layout drew as more than one glyph.
        if (name != QLatin1String("emoji"))
            continue;
        int pictures = 0;
        const TToolRun json = runTool(QStringLiteral("qpdf"), {QStringLiteral("--json=2"), pdf});
        const QJsonObject objects = QJsonDocument::fromJson(json.Out.toUtf8())
                                        .object()
                                        .value(QStringLiteral("qpdf"))
                                        .toArray()
                                        .at(1)
                                        .toObject();
        for (auto it = objects.begin(); it != objects.end(); ++it) {
            const QJsonObject dict = it.value()
                                         .toObject()
                                         .value(QStringLiteral("stream"))
                                         .toObject()
                                         .value(QStringLiteral("dict"))
                                         .toObject();
            if (dict.value(QStringLiteral("/Subtype")).toString() == QStringLiteral("/Image") &&
                dict.value(QStringLiteral("/ColorSpace")).toString() == QStringLiteral("/DeviceRGB"))
                ++pictures;
        }
        EXPECT_GE(pictures, 3);
        EXPECT_LE(pictures, emoji.size());
    }
}

// Pages drawn into a picture and dropped.
class TPictureSink : public THtPageSink
{
public:
    QPainter &BeginPage(const QSizeF &Sheet) override
    {
        FPicture = QPicture();
        FPainter.begin(&FPicture);
        (void)Sheet;
        return FPainter;
    }
    void EndPage() override { FPainter.end(); }
    QPicture FPicture;
    QPainter FPainter;
};

// Progress is asked within a long line, while it is measured and while it is drawn, so that a
// cancel is seen long before the line is done.
TEST_F(THighlightPdfTest, CancelIsSeenWithinOneLongLine)
{
    QByteArray html = "<html><body><pre>";
    for (int i = 0; html.size() < 400 * 1024; ++i)
        html += "word" + QByteArray::number(i) + ' ';
    html += "</pre></body></html>";
    QBuffer in(&html);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    TPictureSink sink;
    THtLineDocument doc(in);
    double first = -1;
    const auto cancelAtOnce = [&first](double Done) {
        if (first < 0)
            first = Done;
        return false;
    };
    EXPECT_FALSE(doc.Measure(cancelAtOnce));
    EXPECT_GE(first, 0);
    EXPECT_LT(first, 0.5);
    ASSERT_TRUE(doc.Measure(nullptr));
    const double margins[4] = {20, 20, 20, 20};
    first = -1;
    EXPECT_FALSE(doc.Render(QSizeF(794, 1123), margins, sink, cancelAtOnce, nullptr));
    EXPECT_GE(first, 0);
    EXPECT_LT(first, 0.5);
}

// Progress is asked after a bounded amount of work, not of lines: on long lines of mixed scripts
// (each shorter than a piece, fewer than 256, all on one sheet) a cancel is looked at within a
// few thousand characters while the lines are measured and while they are drawn, and answered at
// once.
TEST_F(THighlightPdfTest, CancelIsLookedAtWithinABoundOfWork)
{
    const QByteArray words[] = {"Latin", "中文字符", "Καλημέρα", "Съешь", "שלום", "12"};
    QByteArray html = "<html><body><pre>";
    for (int line = 0; line < 16; ++line) {
        for (int w = 0; w < 200; ++w)
            html += words[(line + w) % std::size(words)] + ' ';
        html += '\n';
    }
    html += "</pre></body></html>";
    QBuffer in(&html);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    TPictureSink sink;
    THtLineDocument doc(in);
    const double margins[4] = {20, 20, 20, 20};
    const std::function<bool(const THtLineDocument::TProgress &)> phases[] = {
        [&doc](const THtLineDocument::TProgress &Progress) { return doc.Measure(Progress); },
        [&doc, &sink, &margins](const THtLineDocument::TProgress &Progress) {
            return doc.Render(QSizeF(794, 60000), margins, sink, Progress, nullptr);
        }};
    for (const auto &phase : phases) {
        // Where in the source each question came: the source read between two questions.
        std::vector<double> looks;
        ASSERT_TRUE(phase([&looks](double Done) {
            looks.push_back(Done);
            return true;
        }));
        double last = 0, widest = 0;
        for (const double done : looks) {
            widest = std::max(widest, done - last);
            last = done;
        }
        EXPECT_LT(widest * double(html.size()), 16 * 1024) << looks.size() << " questions";
        // Cancelled at the second question, the work stops there.
        int asked = 0;
        EXPECT_FALSE(phase([&asked](double) { return ++asked < 2; }));
        EXPECT_EQ(asked, 2);
    }
}

// A character no installed font has is named in a warning, not dropped silently.
TEST_F(THighlightPdfTest, MissingGlyphIsLogged)
{
    props_.SetLogFileName(path(QStringLiteral("log.txt")));
    const QString page =
        file(QStringLiteral("private.html"), "<html><body><pre>x\xEE\x80\x80 y</pre></body></html>");
    ThclHTMPDFTask task(&props_);
    ASSERT_EQ(task.Convert(page, path(QStringLiteral("private.pdf")), nullptr), crOK);
    EXPECT_GE(props_.LogInfo[liWarning], 1);
    const QString log = QString::fromUtf8(readAll(path(QStringLiteral("log.txt"))));
    EXPECT_TRUE(log.contains(QStringLiteral("U+E000"))) << log.toStdString();
}

// The layout draws Thaana as boxes (it refuses the installed font, which lacks the shaping
// tables it asks for): counted as missing where the boxes stay, drawn where a font is substituted.
TEST_F(THighlightPdfTest, BoxesCountAsMissingUnlessSubstituted)
{
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPointSizeF(10);
    for (const bool substitutes : {false, true}) {
        SCOPED_TRACE(substitutes ? "substitutes" : "boxes");
        THtGlyphCheck check(font, substitutes);
        check.Check(QStringLiteral("abc ދިވެހި"));
        EXPECT_EQ(check.MissingText().contains(QStringLiteral("U+078B")), !substitutes)
            << check.MissingText().toStdString();
    }
    // The general renderer keeps the boxes: the log names them.
    props_.SetLogFileName(path(QStringLiteral("log.txt")));
    const QString page = file(QStringLiteral("thaana.html"), "<html><body><p>ދިވެހި</p></body></html>");
    ThclHTMPDFTask task(&props_);
    ASSERT_EQ(task.Convert(page, path(QStringLiteral("thaana.pdf")), nullptr), crOK);
    const QString log = QString::fromUtf8(readAll(path(QStringLiteral("log.txt"))));
    EXPECT_TRUE(log.contains(QStringLiteral("U+078B"))) << log.toStdString();
}

TEST_F(THighlightPdfTest, LongLinesStayOnPagesReadersOpen)
{
    QByteArray base64;
    for (int i = 0; base64.size() < 100 * 1024; ++i)
        base64 += QByteArray::number(i * 7919).toBase64();
    QByteArray words;
    for (int i = 0; i < 60; ++i)
        words += "w" + QByteArray::number(i) + " ";
    words += "END";
    QByteArray chars;
    for (int i = 0; chars.size() < 3000; ++i)
        chars += "c" + QByteArray::number(i % 10);
    // Longer than one piece of a line, cut between characters of two and four bytes.
    QByteArray wide;
    for (int i = 0; wide.size() < 60 * 1024; ++i)
        wide += i % 50 == 49 ? "\xF0\x9F\x98\x80" : "\xD0\x96";
    const struct
    {
        const char *Name;
        QByteArray Line;
    } lines[] = {{"3,000 characters", chars},
                 {"100 KB of base64", base64},
                 {"60 words", words},
                 {"60 KB of Cyrillic and emoji without a blank", wide}};
    for (const auto &l : lines) {
        for (const bool rotate : {true, false}) {
            SCOPED_TRACE(std::string(l.Name) + (rotate ? ", auto-rotate" : ", no auto-rotate"));
            TPaperProperties *paper = xml_.HTML()->Paper();
            paper->SetSize(papA4);
            paper->SetOrientation(poPortrait);
            paper->SetOptions(rotate ? TPaperOptions(ppoAutoRotate) : TPaperOptions());
            const QString source = file(QStringLiteral("long.xml"), "<t>" + l.Line + "</t>\n");
            ASSERT_EQ(convert({source}), 1);
            const QString pdf = outOf(QStringLiteral("long.pdf"));
            const QList<QSizeF> sizes = pageSizes(pdf);
            ASSERT_FALSE(sizes.isEmpty());
            for (const QSizeF &size : sizes) {
                EXPECT_LE(size.width(), 14400);
                EXPECT_LE(size.height(), 14400);
            }
            // Every character is on a page: the rows joined again, without their marks.
            QString text = pdfText(pdf);
            text.remove(QRegularExpression(QStringLiteral("\\s"))).remove(QChar(0x21AA));
            EXPECT_TRUE(text.contains(QStringLiteral("<t>") + QString::fromUtf8(l.Line).remove(u' ') +
                                      QStringLiteral("</t>")));
            // Each word lies within its page.
            const QMultiHash<QString, QRectF> boxes = wordBoxes(pdf);
            for (auto it = boxes.begin(); it != boxes.end(); ++it)
                EXPECT_LE(it.value().right(), sizes.first().width() + 0.5) << it.key().toStdString();
            if (rotate && l.Line == words) {
                // Widened to hold the line whole on one row.
                EXPECT_TRUE(pdfText(pdf).contains(QStringLiteral("w59 END</t>")));
                EXPECT_FALSE(pdfText(pdf).contains(QChar(0x21AA)));
            }
        }
    }
}

// One file's wide line needs a large sheet; every other file of the batch still gets the paper
// the user chose: its pages are the ones it gets when converted alone, in a combined PDF too.
TEST_F(THighlightPdfTest, EveryFileOfABatchStartsFromTheUsersPaper)
{
    QByteArray line;
    for (int i = 0; line.size() < 11213; ++i)
        line += "c" + QByteArray::number(i % 10);
    QByteArray lines = "<lines>\n";
    for (int i = 0; i < 90; ++i)
        lines += "  <l>line " + QByteArray::number(i) + "</l>\n";
    lines += "</lines>\n";
    const QStringList sources{file(QStringLiteral("first.xml"), kXml),
                              file(QStringLiteral("wide.xml"), "<t>" + line + "</t>\n"),
                              file(QStringLiteral("last.xml"), lines)};
    TPaperProperties *paper = xml_.HTML()->Paper();
    const TPaperOptions options = paper->Options();
    std::vector<QList<QSizeF>> alone;
    QList<QSizeF> all;
    for (const QString &source : sources) {
        // Alone: from the user's paper, whatever the conversion before left.
        paper->SetSize(papA4);
        paper->SetOrientation(poPortrait);
        paper->SetOptions(options);
        ASSERT_EQ(convert({source}), 1);
        alone.push_back(pageSizes(outOf(QFileInfo(source).completeBaseName() + QStringLiteral(".pdf"))));
        ASSERT_FALSE(alone.back().isEmpty());
        all += alone.back();
    }
    ASSERT_GT(alone[1].first().width(), 2 * alone[2].first().width()); // the wide file's own sheet
    ASSERT_GT(alone[2].size(), 1);

    paper->SetSize(papA4);
    paper->SetOrientation(poPortrait);
    paper->SetOptions(options);
    ASSERT_EQ(convert(sources), 3);
    for (size_t i = 0; i < alone.size(); ++i)
        EXPECT_EQ(
            pageSizes(outOf(QFileInfo(sources[qsizetype(i)]).completeBaseName() + QStringLiteral(".pdf"))),
            alone[i])
            << sources[qsizetype(i)].toStdString();
    // The options hold the user's paper still.
    EXPECT_EQ(paper->Size(), papA4);
    EXPECT_EQ(paper->Orientation(), poPortrait);
    EXPECT_EQ(paper->Options(), options);

    // Joined by the real join, which this suite does not otherwise keep registered.
    const bool registered = ConverterManager().GetCombine(QStringLiteral("PDF")) != nullptr;
    registerPDFCombine();
    xml_.SetCombineFiles(true);
    const QString combined = path(QStringLiteral("all.pdf"));
    convert(sources, combined);
    xml_.SetCombineFiles(false);
    if (!registered)
        ConverterManager().UnregisterCombine(QStringLiteral("PDF"));
    EXPECT_EQ(pageSizes(combined), all);
}

TEST_F(THighlightPdfTest, PagesBreakBetweenLines)
{
    QByteArray xml = "<lines>\n";
    for (int i = 0; i < 400; ++i)
        xml += "  <l>line " + QByteArray::number(i) + " here</l>\n";
    xml += "</lines>\n";
    const QString source = file(QStringLiteral("lines.xml"), xml);
    // Margins that make the page a fraction of a pixel high.
    TPaperProperties *paper = xml_.HTML()->Paper();
    for (TPaperMargin m : {pmLeft, pmTop, pmRight, pmBottom})
        paper->SetMarginIdx(m, 0.337);
    ASSERT_EQ(convert({source}), 1);
    const QString pdf = outOf(QStringLiteral("lines.pdf"));
    EXPECT_GT(pageSizes(pdf).size(), 3);
    const QString text = pdfText(pdf);
    for (int i = 0; i < 400; ++i)
        EXPECT_EQ(text.count(QStringLiteral("line %1 here").arg(i)), 1) << i;

    // The general renderer breaks its pages between lines too.
    QString html = QStringLiteral("<html><body>");
    for (int i = 0; i < 300; ++i)
        html += QStringLiteral("<p>para %1 end</p>").arg(i);
    html += QStringLiteral("</body></html>");
    props_.Paper()->SetSize(papA4);
    for (TPaperMargin m : {pmLeft, pmTop, pmRight, pmBottom})
        props_.Paper()->SetMarginIdx(m, 0.337);
    ThclHTMPDFTask task(&props_);
    const QString out = path(QStringLiteral("paras.pdf"));
    ASSERT_EQ(task.Convert(file(QStringLiteral("paras.html"), html.toUtf8()), out, nullptr), crOK);
    EXPECT_GT(pageSizes(out).size(), 3);
    const QString paras = pdfText(out);
    for (int i = 0; i < 300; ++i)
        EXPECT_EQ(paras.count(QStringLiteral("para %1 end").arg(i)), 1) << i;
}

// A large render stops within a second of the cancel its first progress call answers, and
// leaves no output.
TEST_F(THighlightPdfTest, CancelStopsALargeRender)
{
    QByteArray xml = "<big>\n";
    for (int i = 0; i < 60000; ++i)
        xml += "  <row n=\"" + QByteArray::number(i) + "\">text of row " + QByteArray::number(i) + "</row>\n";
    xml += "</big>\n";
    const QString source = file(QStringLiteral("big.xml"), xml);
    // The highlighted HTML, then rendered by the PDF task alone.
    TXMLProperties html;
    html.SetConvertType(xctHTML);
    TXMLTaskHTMLHighlight exporter(&html);
    const QString page = path(QStringLiteral("big.html"));
    ASSERT_EQ(exporter.DoConvert(source, page, nullptr), crOK);
    ThclHTMPDFTask task(&props_);
    QElapsedTimer clock;
    qint64 cancelledAt = -1;
    int calls = 0;
    task.OnProgress = [&](QObject *, int, bool &Cancel) {
        ++calls;
        if (cancelledAt < 0) {
            cancelledAt = clock.elapsed();
            Cancel = true;
        }
    };
    const QString out = path(QStringLiteral("big.pdf"));
    clock.start();
    EXPECT_EQ(task.Convert(page, out, nullptr), crCancel);
    ASSERT_GE(cancelledAt, 0);
    EXPECT_LT(clock.elapsed() - cancelledAt, 1000);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(QFileInfo::exists(out));
}

} // namespace
