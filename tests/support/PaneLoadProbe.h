// Files that once froze the preview pane, and a probe that loads a file into the pane and measures
// the longest time the user-interface thread went without serving its event loop. Shared by the
// pane's tests and its benchmark; header-only, so the benchmark needs no test library.
#pragma once
#include "Converter/XML/frXMLInfo.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTimer>
#include <Qsci/qsciscintilla.h>
#include <algorithm>
#include <ctime>
#include <functional>
#include <vector>

namespace paneprobe {

// A block of a thousand records, repeated up to about `size` bytes after `head`, then `tail`:
// generating each record anew is slow in sanitizer builds.
inline QByteArray repeatRecords(qsizetype size, const QByteArray &head, const QByteArray &tail,
                                void (*record)(QByteArray &, int), const char *separator)
{
    QByteArray block;
    for (int i = 0; i < 1000; ++i) {
        block += separator;
        record(block, i);
    }
    QByteArray out;
    out.reserve(size + block.size() + head.size() + tail.size());
    out += head;
    out += block.mid(qstrlen(separator));
    while (out.size() < size)
        out += block;
    out += tail;
    return out;
}

inline void jsonRecord(QByteArray &out, int i)
{
    const QByteArray n = QByteArray::number(i);
    out += "{\"id\":" + n + ",\"name\":\"Person " + n + "\",\"email\":\"person" + n +
           "@example.com\",\"score\":" + QByteArray::number(i % 1000) +
           ".5,\"active\":" + (i % 3 ? "true" : "false") + ",\"tags\":[\"alpha\",\"beta\"],\"note\":null}";
}

inline void xmlRecord(QByteArray &out, int i)
{
    const QByteArray n = QByteArray::number(i);
    out += "<record id=\"" + n + "\" type=\"person\"><name>Person " + n + "</name><email>person" + n +
           "@example.com</email><note>Lorem ipsum &amp; <b>dolor</b> sit amet</note></record>";
}

// A JSON array on a single line, about `size` bytes. With badByte, one ':' near the middle is
// replaced by '=', so that the parser fails there and the raw line is shown.
inline QByteArray oneLineJson(qsizetype size, bool badByte)
{
    QByteArray out = repeatRecords(size, "[", "]\n", jsonRecord, ",");
    if (badByte)
        out[out.indexOf(':', out.size() / 2)] = '=';
    return out;
}

// A minified JSON array of one-digit numbers, about `size` bytes: laid out one value a line, it
// makes a text of millions of short lines.
inline QByteArray numbersJson(qsizetype size)
{
    QByteArray out = "[" + QByteArray("7,").repeated(size / 2);
    out.chop(1);
    out += "]\n";
    return out;
}

// Records, one a line, about `size` bytes; valid.
inline QByteArray recordsXml(qsizetype size)
{
    return repeatRecords(size, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<catalog>\n", "\n</catalog>\n",
                         xmlRecord, "\n");
}

// A valid document of about `size` bytes whose one element holds `base64Size` bytes of base64 text
// on a single line.
inline QByteArray xmlWithBase64(qsizetype size, qsizetype base64Size)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    QByteArray out = recordsXml(size - base64Size);
    out.chop(int(qstrlen("</catalog>\n")));
    out += "<attachment name=\"scan.png\" encoding=\"base64\">";
    const qsizetype start = out.size();
    out.resize(start + base64Size);
    char *p = out.data() + start;
    quint32 seed = 12345;
    for (qsizetype i = 0; i < base64Size; ++i) {
        seed = seed * 1103515245u + 12345u;
        p[i] = alphabet[(seed >> 16) & 63];
    }
    out += "==</attachment>\n</catalog>\n";
    return out;
}

// Records on a single line, about `size` bytes, with one element closed by the wrong end tag near
// the middle: the pretty-printer fails and the raw line is shown.
inline QByteArray oneLineBrokenXml(qsizetype size)
{
    QByteArray out = repeatRecords(size, "<catalog>", "</catalog>\n", xmlRecord, "");
    const qsizetype at = out.indexOf("</email>", out.size() / 2);
    out.replace(at, 8, "</mail>");
    return out;
}

// Paragraphs of `lineLength` bytes, one a line, about `size` bytes; valid.
inline QByteArray longLinesXml(qsizetype size, qsizetype lineLength)
{
    QByteArray out;
    out.reserve(size + lineLength + 64);
    out += "<doc>\n";
    const QByteArray words = QByteArray("lorem ipsum dolor sit amet ").repeated(int(lineLength / 27 + 1));
    while (out.size() < size)
        out += "<p>" + words.left(lineLength - 7) + "</p>\n";
    out += "</doc>\n";
    return out;
}

// JSON laid out one member a line, about `size` bytes, with one ':' near the end replaced by '=':
// shown raw, with the caret and the mark far down.
inline QByteArray prettyJsonWithLateError(qsizetype size)
{
    QByteArray out;
    out.reserve(size + 256);
    out += "[\n";
    for (int i = 0; out.size() < size; ++i) {
        const QByteArray n = QByteArray::number(i);
        out += (i ? ",\n" : "") + QByteArray("\t{\n\t\t\"id\": ") + n + ",\n\t\t\"name\": \"Person " + n +
               "\",\n\t\t\"active\": true\n\t}";
    }
    out += "\n]\n";
    out[out.indexOf(':', out.size() - 200)] = '=';
    return out;
}

struct TStall
{
    double MaxGapMs = 0;    // longest time between two turns of the event loop
    double MaxGapCpuMs = 0; // most processor time the thread spent between two turns
    double LoadMs = 0;      // from the selection until the pane showed the file
};

// Processor time of the calling thread, which a busy machine's other work does not stretch.
inline qint64 threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Selects the file in the pane and runs the event loop until the pane shows it, has painted it and
// has done a while of the work the editor leaves for idle time (styling, wrapping), ticking a timer
// every 2 ms; the largest gap between ticks is the longest stall, in time and in the thread's own
// processor time. The bound only guards a hang.
inline TStall measureLoad(TXMLInfoFrame &pane, const QString &fileName, int boundMs = 300000)
{
    constexpr qint64 afterLoadNs = 250 * 1000 * 1000;
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, maxGap = 0, lastCpu = 0, maxGapCpu = 0;
    const auto tickNow = [&] {
        const qint64 now = clock.nsecsElapsed(), cpu = threadCpuNs();
        maxGap = std::max(maxGap, now - last);
        maxGapCpu = std::max(maxGapCpu, cpu - lastCpu);
        last = now;
        lastCpu = cpu;
    };
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(2);
    QObject::connect(&tick, &QTimer::timeout, tickNow);
    tick.start();
    last = clock.nsecsElapsed();
    lastCpu = threadCpuNs();
    pane.FileChanged(fileName);
    qint64 loaded = -1;
    while ((loaded < 0 || clock.nsecsElapsed() - loaded < afterLoadNs) && clock.elapsed() < boundMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (loaded < 0 && !pane.IsLoading()) {
            loaded = clock.nsecsElapsed();
            // The first paint of the new text belongs to the load.
            pane.repaint();
        }
    }
    tickNow();
    TStall result;
    result.MaxGapMs = double(maxGap) / 1e6;
    result.MaxGapCpuMs = double(maxGapCpu) / 1e6;
    result.LoadMs = double(loaded < 0 ? clock.nsecsElapsed() : loaded) / 1e6;
    return result;
}

// What the user does in a shown file: moving the caret and scrolling.
struct TMove
{
    const char *Name;
    std::function<void(TXMLInfoFrame &)> Do;
};

inline const std::vector<TMove> &userMoves()
{
    static const auto press = [](TXMLInfoFrame &pane, int key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(pane.View, &event);
    };
    static const auto scroll = [](TXMLInfoFrame &pane, long lines) {
        pane.View->SendScintilla(QsciScintillaBase::SCI_LINESCROLL, 0UL, lines);
    };
    static const std::vector<TMove> moves = {
        {"line up", [](TXMLInfoFrame &pane) { press(pane, Qt::Key_Up); }},
        {"page up", [](TXMLInfoFrame &pane) { press(pane, Qt::Key_PageUp); }},
        {"line end", [](TXMLInfoFrame &pane) { press(pane, Qt::Key_End); }},
        {"scroll up", [](TXMLInfoFrame &pane) { scroll(pane, -20); }},
        {"scroll down", [](TXMLInfoFrame &pane) { scroll(pane, 20); }},
    };
    return moves;
}

struct TStep
{
    double Ms = 0;    // from the move until it was painted
    double CpuMs = 0; // processor time of the user-interface thread for it
};

// Makes the move and paints the pane at once, as the user would see it; then lets the event loop
// turn, outside the measure, for what the editor leaves for idle time.
inline TStep measureMove(TXMLInfoFrame &pane, const TMove &move)
{
    QElapsedTimer clock;
    clock.start();
    const qint64 cpu = threadCpuNs();
    move.Do(pane);
    pane.repaint();
    const TStep step{double(clock.nsecsElapsed()) / 1e6, double(threadCpuNs() - cpu) / 1e6};
    QCoreApplication::processEvents();
    return step;
}

} // namespace paneprobe
