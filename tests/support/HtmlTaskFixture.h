#pragma once
// A temporary folder and an HTML option set for PDF output, shared by the HTML converters' tests.

#include "Converter/Core/Formats/HTMProp.h"
#include "TestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace testsupport {

class THtmlTaskFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        props_.SetConvertType(htPDF);
    }
    QString path(const QString &Name) const { return dir_.path() + u'/' + Name; }
    QString file(const QString &Name, const QByteArray &Bytes)
    {
        EXPECT_TRUE(writeAll(path(Name), Bytes));
        return path(Name);
    }

    QTemporaryDir dir_;
    THTMLConvertProperties props_;
};

} // namespace testsupport
