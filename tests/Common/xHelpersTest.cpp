/*
 * Checks finding child components by class, writing raw bytes to a stream and padding numbers with
 * zeros. The lookup test fills one frame with named widgets and compares the names each range
 * yields, so both the selection and its order count. The other two tests compare exact bytes and
 * strings.
 */
#include "Common/xHelpers.h"

#include <QBuffer>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// Q_OBJECT gives this class its own staticMetaObject. Without it, TDerivedEdit::staticMetaObject
// would be the one inherited from QLineEdit, and the exact-class check would lose its meaning.
class TDerivedEdit : public QLineEdit
{
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;
};

QStringList namesOf(TComponentRange Range)
{
    QStringList names;
    for (QObject *c : Range)
        names << c->objectName();
    return names;
}

TEST(ComponentHelpers, ComponentsMatchTheExactClassOnly)
{
    QFrame frame;
    const auto add = [&frame](QWidget *W, const char *Name) {
        // A widget built with a parent keeps it; otherwise "nested" would be moved out of the
        // panel into the frame.
        if (!W->parent())
            W->setParent(&frame);
        W->setObjectName(QLatin1String(Name));
    };
    add(new QLineEdit, "edit1");
    add(new QCheckBox, "check");
    add(new QLabel, "label");
    add(new TDerivedEdit, "derived");
    add(new QLineEdit, "edit2");
    // A control inside a panel belongs to the panel.
    auto *panel = new QFrame(&frame);
    add(new QLineEdit(panel), "nested");
    new QLineEdit(panel);

    // "derived" is left out although it is a QLineEdit by inheritance, and "nested" because only
    // direct children are searched.
    EXPECT_EQ(namesOf(ComponentsOfClass(&frame, &QLineEdit::staticMetaObject)),
              QStringList({"edit1", "edit2"}));
    EXPECT_EQ(
        namesOf(ComponentsOfClasses(&frame, {&QCheckBox::staticMetaObject, &TDerivedEdit::staticMetaObject})),
        QStringList({"check", "derived"}));
    EXPECT_TRUE(namesOf(ComponentsOfClass(&frame, &QPushButton::staticMetaObject)).isEmpty());

    QFrame empty;
    EXPECT_TRUE(namesOf(ComponentsOfClass(&empty, &QLineEdit::staticMetaObject)).isEmpty());

    // The enumerator itself, as a for-in loop drives it.
    TComponentList list(&frame, {&QLabel::staticMetaObject});
    TComponentEnumerator e = list.GetEnumerator();
    // There is no current item until the first MoveNext() succeeds.
    EXPECT_EQ(e.GetCurrent(), nullptr);
    ASSERT_TRUE(e.MoveNext());
    EXPECT_EQ(e.GetCurrent()->objectName(), QStringLiteral("label"));
    EXPECT_FALSE(e.MoveNext());
}

TEST(ComponentHelpers, WriteAnsiToStreamWritesTheBytesOnly)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    WriteAnsiToStream(&buffer, QByteArray("ab\xE9", 3));
    WriteAnsiToStream(&buffer, QByteArray());
    WriteRawToStream(&buffer, "c");
    // The literal is split because "\xE9c" would be read as one longer hex escape, c being a hex
    // digit.
    EXPECT_EQ(buffer.data(), QByteArray("ab\xE9"
                                        "c",
                                        4));

    // A stream that takes nothing is an error, not a silent loss.
    QBuffer closed;
    EXPECT_THROW(WriteAnsiToStream(&closed, "x"), std::runtime_error);
    // An empty write loses nothing, so it passes even on a buffer that was never opened.
    EXPECT_NO_THROW(WriteAnsiToStream(&closed, QByteArray()));
}

TEST(ComponentHelpers, IntToStrZeroPad)
{
    // Zeros go in front of the whole text, sign included: -5 is two characters, so width 3 gives
    // "0-5". A width at or below the text length, even a negative one, changes nothing.
    const struct
    {
        int Value, Width;
        const char *Expected;
    } cases[] = {{7, 3, "007"}, {1234, 2, "1234"}, {0, 0, "0"}, {42, 2, "42"}, {-5, 3, "0-5"}, {5, -1, "5"}};
    for (const auto &c : cases)
        EXPECT_EQ(IntToStrZeroPad(c.Value, c.Width), QLatin1String(c.Expected)) << c.Value << " " << c.Width;
}

} // namespace

#include "xHelpersTest.moc"
