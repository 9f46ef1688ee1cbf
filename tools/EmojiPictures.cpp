// Build-time generator of the emoji pictures: every code point of the emoji ranges that the
// colour emoji font holds is drawn into a 48 x 48 PNG named "EMO" + its code point in upper-case
// hexadecimal (at least four digits), and a resource file lists them under "/emoji/".
//   EmojiPictures <font file> <output folder>
// Without the font the resource file lists nothing (the emoji pass then replaces nothing).
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QTextStream>
#include <sys/stat.h>

#include <cstdio>
#include <vector>

namespace {

// The ranges the emoji table covers, in its order.
std::vector<char32_t> codePoints()
{
    const std::pair<char32_t, char32_t> ranges[] = {
        {0x1F600, 0x1F64F}, {0x1F680, 0x1F6EF}, {0x2702, 0x27B0},   {0x231A, 0x26FD},
        {0x1F170, 0x1F251}, {0x1F300, 0x1F5FF}, {0xFE4E5, 0xFE4EE},
    };
    std::vector<char32_t> result;
    for (const auto &[first, last] : ranges)
        for (char32_t c = first; c <= last; ++c)
            result.push_back(c);
    for (char32_t c : {0x3030, 0x303D, 0x3297, 0x3299})
        result.push_back(c);
    return result;
}

QImage drawEmoji(const QFont &Font, char32_t Code)
{
    // Drawn at the font's own bitmap size, then scaled: bitmap fonts do not scale when drawn.
    QImage big(136, 136, QImage::Format_ARGB32_Premultiplied);
    big.fill(Qt::transparent);
    {
        QPainter painter(&big);
        painter.setFont(Font);
        const QString text = QString::fromUcs4(&Code, 1);
        painter.drawText(big.rect(), Qt::AlignCenter, text);
    }
    QRect used;
    for (int y = 0; y < big.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(big.constScanLine(y));
        for (int x = 0; x < big.width(); ++x)
            if (qAlpha(line[x]) != 0)
                used |= QRect(x, y, 1, 1);
    }
    if (used.isEmpty())
        return QImage();
    // Square around the drawn part, centred.
    const int side = std::max(used.width(), used.height());
    const QRect square(used.center().x() - side / 2, used.center().y() - side / 2, side, side);
    QImage cut(side, side, QImage::Format_ARGB32_Premultiplied);
    cut.fill(Qt::transparent);
    {
        QPainter painter(&cut);
        painter.drawImage(QPoint(0, 0), big, square);
    }
    return cut.scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_ARGB32);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: EmojiPictures <font file> <output folder>\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt wants a private runtime folder even offscreen; the build names one for us.
    if (const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR"); !runtime.isEmpty()) {
        ::mkdir(runtime.constData(), 0700);
        ::chmod(runtime.constData(), 0700);
    }
    QGuiApplication app(argc, argv);
    const QString fontFile = QString::fromLocal8Bit(argv[1]);
    const QDir out(QString::fromLocal8Bit(argv[2]));
    if (!out.mkpath(QStringLiteral(".")))
        return 1;

    QStringList names;
    const int id = QFile::exists(fontFile) ? QFontDatabase::addApplicationFont(fontFile) : -1;
    if (id >= 0) {
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        QFont font(families.value(0));
        font.setPixelSize(109);
        const QRawFont raw(fontFile, 109);
        for (char32_t code : codePoints()) {
            if (!raw.supportsCharacter(uint(code)))
                continue;
            const QImage image = drawEmoji(font, code);
            if (image.isNull())
                continue;
            const QString name =
                QStringLiteral("EMO") + QString::number(uint(code), 16).toUpper().rightJustified(4, u'0');
            if (!image.save(out.filePath(name + QStringLiteral(".png")), "PNG"))
                return 1;
            names << name;
        }
    } else {
        std::fprintf(stderr, "EmojiPictures: no font at %s: no emoji pictures\n", argv[1]);
    }

    QFile qrc(out.filePath(QStringLiteral("emoji.qrc")));
    if (!qrc.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 1;
    QTextStream s(&qrc);
    s << "<RCC>\n  <qresource prefix=\"/emoji\">\n";
    for (const QString &name : std::as_const(names))
        s << "    <file alias=\"" << name << "\">" << name << ".png</file>\n";
    s << "  </qresource>\n</RCC>\n";
    std::printf("EmojiPictures: %d pictures\n", int(names.size()));
    return 0;
}
