#include "Common/CmdParser.h"

#include <gtest/gtest.h>

namespace {

struct ParseCase
{
    const char *Cmd;
    const char *Lines; // joined by "; "
    int UnknowParams;
};

QString parse(const QString &Keys, const QString &Cmd, int *Unknown = nullptr)
{
    TCmdParser p(Keys, Cmd);
    p.Execute();
    if (Unknown)
        *Unknown = p.UnknowParams;
    return p.Params().join(QStringLiteral("; "));
}

const QString Keys = QStringLiteral("c\nlog\n-r\n-r:off\n-r:on\nlist\nl");

} // namespace

TEST(CmdParser, Grammar)
{
    const ParseCase cases[] = {
        {R"(prog.exe "C:\in" C:\out -c pdf -r -log "C:\my log.txt")",
         R"(%1=C:\in; %2=C:\out; c=pdf; -r=; log=C:\my log.txt)", 2},
        {"prog.exe -cpdf", "c=pdf", 0},
        {"prog.exe -c pdf-a", "c=pdf-a", 0},
        {"prog.exe -r:off", "-r:off=", 0},
        {"prog.exe -R:ON", "-R:ON=", 0},
        {"", "", -1},
        {"prog.exe", "", 0},
        {R"("/usr/bin/prog")", "", 0},
        // A quoted absolute path keeps its "/".
        {R"("/usr/bin/prog" "/in/a b.xml" -log "/tmp/x.log")", "%1=/in/a b.xml; log=/tmp/x.log", 1},
        // A quoted empty positional is counted, not listed.
        {R"(prog.exe "" b)", "%2=b", 2},
        // Signed numbers, quoted texts and bracketed lists after a key.
        {"prog.exe -c -5", "c=-5", 0},
        {R"(prog.exe -log "a b c" x)", "log=a b c; %1=x", 0},
        {"prog.exe -c [a, b] x", "c=[a, b]; %1=x", 0},
        {"prog.exe -c [a, b", "c=[a, b", 0},
        {R"(prog.exe -c "open)", "c=open", 0},
        // "/" introduces a key like "-".
        {"prog.exe /c pdf /r", "c=pdf; -r=", 0},
        // A switch leaves the quote of a value and the hyphen of a key after it alone.
        {R"(prog.exe -r "C:\a b" out)", R"(-r=; %1=C:\a b; %2=out)", 0},
        {"prog.exe -r -cpdf -r:off", "-r=; c=pdf; -r:off=", 0},
        // A glued key leaves no key active: the next positional still counts.
        {"prog.exe -cpdf in", "c=pdf; %1=in", 1},
        // A list file counts as one positional; the next one counts again.
        {"prog.exe -list files.txt out", "list=files.txt; %2=out", 2},
        {"prog.exe -l files.txt", "l=files.txt", 1},
        // Only the first debug switch of the crash reporter is removed.
        {"prog.exe --el_debug -c pdf", "c=pdf", 0},
        {"prog.exe -c pdf --el_debug --el_debug", "c=pdf-el_debug", 0},
        // A key needs no hyphen in front of it.
        {"prog.exe in log x", "%1=in; log=x", 1},
    };
    for (const ParseCase &c : cases) {
        int unknown = 0;
        SCOPED_TRACE(c.Cmd);
        EXPECT_EQ(parse(Keys, QString::fromUtf8(c.Cmd), &unknown), QString::fromUtf8(c.Lines));
        EXPECT_EQ(unknown, c.UnknowParams);
    }
}

TEST(CmdParser, HyphenInsideValue)
{
    // Without a key that begins the text after the hyphen, the hyphen belongs to the value.
    EXPECT_EQ(parse(QStringLiteral("d"), QStringLiteral(R"(prog.exe -d C:\my-folder)")),
              QStringLiteral(R"(d=C:\my-folder)"));
    EXPECT_EQ(parse(QStringLiteral("d\nf"), QStringLiteral(R"(prog.exe -d C:\my-folder)")),
              QStringLiteral(R"(d=C:\my; f=older)"));
    // The longest key that begins the word takes it.
    EXPECT_EQ(parse(QStringLiteral("l\nlo\nlog"), QStringLiteral("prog.exe -logx")), QStringLiteral("log=x"));
}

TEST(CmdParser, UnknownParam)
{
    const struct
    {
        const char *Cmd;
        const char *Message;
    } cases[] = {
        {"prog.exe -x", "Unknown param x"},
        {"prog.exe / x", "Unknown param "},
        {"prog.exe --el_debug --el_debug", "Unknown param el_debug"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Cmd);
        TCmdParser p(Keys, QString::fromUtf8(c.Cmd));
        try {
            p.Execute();
            ADD_FAILURE() << "no exception";
        } catch (const EInvalidParam &e) {
            EXPECT_STREQ(e.what(), c.Message);
        }
    }
    // An empty key line is no key.
    EXPECT_THROW(parse(QStringLiteral("\nc"), QStringLiteral("prog.exe / x")), EInvalidParam);
}

TEST(CmdParser, ArgumentList)
{
    struct ArgsCase
    {
        QStringList Args;
        const char *Lines;
        int UnknowParams;
    };
    const ArgsCase cases[] = {
        // Paths begin with "/" and may hold hyphens and spaces: each argument is one word.
        {{"/usr/bin/prog", "/in/my-file one.xml", "/out", "-c", "pdf", "-r", "--log", "/tmp/my log.txt"},
         "%1=/in/my-file one.xml; %2=/out; c=pdf; -r=; log=/tmp/my log.txt",
         2},
        {{"prog"}, "", 0},
        {{}, "", -1},
        // An empty argument is counted, not listed.
        {{"prog", "", "b"}, "%2=b", 2},
        // A value key takes the next argument whole.
        {{"prog", "-c", "-5", "-log", "[a, b]"}, "c=-5; log=[a, b]", 0},
        {{"prog", "-c"}, "c=", 0},
        {{"prog", "-r:off", "-R:ON"}, "-r:off=; -R:ON=", 0},
        // A key that takes a value keeps the ":on" and ":off" endings of the switch form.
        {{"prog", "-c:OFF", "--log:on"}, "c=:OFF; log=:on", 0},
        // A lone "-" is a name like any other positional.
        {{"prog", "-", "/out"}, "%1=-; %2=/out", 2},
        {{"prog", "-c", "pdf", "-"}, "c=pdf; %1=-", 0},
        {{"prog", "-list", "files.txt", "/out"}, "list=files.txt; %2=/out", 2},
        {{"prog", "--el_debug", "-c", "pdf"}, "c=pdf", 0},
        // A word without a hyphen is a file even when a key has its name.
        {{"prog", "in", "log", "c"}, "%1=in; %2=log; %3=c", 3},
        {{"prog", "-log", "c", "l"}, "log=c; %1=l", 0},
    };
    for (const ArgsCase &c : cases) {
        SCOPED_TRACE(c.Lines);
        TCmdParser p(Keys, c.Args);
        p.Execute();
        EXPECT_EQ(p.Params().join(QStringLiteral("; ")), QString::fromUtf8(c.Lines));
        EXPECT_EQ(p.UnknowParams, c.UnknowParams);
    }

    // An unknown option is refused wherever it stands; it never joins the value before it.
    const struct
    {
        QStringList Args;
        const char *Message;
    } unknown[] = {
        {{"prog", "-x"}, "Unknown param x"},
        {{"prog", "/in/a.xml", "/out/", "--verbose"}, "Unknown param verbose"},
        {{"prog", "-c", "pdf", "-x"}, "Unknown param x"},
        {{"prog", "--el_debug", "--el_debug"}, "Unknown param el_debug"},
        // A key matches whole: no value is split off a word that begins with a key's name.
        {{"prog", "-cpdf", "in"}, "Unknown param cpdf"},
        {{"prog", "/in", "-logs"}, "Unknown param logs"},
        {{"prog", "--rx"}, "Unknown param rx"},
        {{"prog", "-r:maybe"}, "Unknown param r:maybe"},
        {{"prog", "--"}, "Unknown param "},
    };
    for (const auto &c : unknown) {
        SCOPED_TRACE(c.Message);
        TCmdParser p(Keys, c.Args);
        try {
            p.Execute();
            ADD_FAILURE() << "no exception: " << p.Params().join(QStringLiteral("; ")).toStdString();
        } catch (const EInvalidParam &e) {
            EXPECT_STREQ(e.what(), c.Message);
        }
    }
}
