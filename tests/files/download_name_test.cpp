// The file name that the save dialog offers: what the engine read from the server's
// Content-Disposition, or the address's last part, made into a name that any system can hold.

#include <gtest/gtest.h>

#include <QString>
#include <QStringEncoder>
#include <QUrl>

#include "files/download_name.h"

namespace viewer {
namespace {

// The engine reads the bytes of a `filename` parameter as Latin-1.
QString AsEngineReadsFilename(const QString &text, const char *codec) {
    QStringEncoder encoder(codec);
    return QString::fromLatin1(encoder.encode(text));
}

struct NameCase {
    const char *name;
    QString engineName;
    const char *url;
    QString expected;
};

class DownloadNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(DownloadNameTest, OffersTheServersNameAsAFileName) {
    const NameCase &c = GetParam();
    EXPECT_EQ(DownloadFileName(c.engineName, QUrl(QString::fromUtf8(c.url))).toStdString(),
              c.expected.toStdString());
}

constexpr const char *kAttachment = "http://forum.example/forum.php?mod=attachment&aid=1";

INSTANTIATE_TEST_SUITE_P(
    Names, DownloadNameTest,
    ::testing::Values(
        // filename*: the engine decodes its UTF-8 itself.
        NameCase{"filename_star", QStringLiteral("帖子附件 说明.txt"), kAttachment,
                 QStringLiteral("帖子附件 说明.txt")},
        NameCase{"filename_star_latin_letters", QStringLiteral("café.txt"), kAttachment,
                 QStringLiteral("café.txt")},
        // filename in GBK, as Chinese forums send it.
        NameCase{"gbk_filename", AsEngineReadsFilename(QStringLiteral("骑行路线图.zip"), "GB18030"),
                 kAttachment, QStringLiteral("骑行路线图.zip")},
        // A UTF-8 filename the engine reads as UTF-8 already.
        NameCase{"utf8_filename", QStringLiteral("中文.txt"), kAttachment,
                 QStringLiteral("中文.txt")},
        NameCase{"ascii_filename", QStringLiteral("notes.txt"), kAttachment,
                 QStringLiteral("notes.txt")},
        // No name from the server: the address's last part, UTF-8 or GBK.
        NameCase{"none_utf8_address", QStringLiteral("读书笔记.bin"),
                 "http://forum.example/data/attachment/%E8%AF%BB%E4%B9%A6%E7%AC%94%E8%AE%B0.bin",
                 QStringLiteral("读书笔记.bin")},
        NameCase{"none_gbk_address", QStringLiteral("\uFFFD\uFFFD\uFFFD\uFFFD.bin"),
                 "http://forum.example/data/%D6%D0%CE%C4.bin", QStringLiteral("中文.bin")},
        NameCase{"none_query_address", QStringLiteral("forum.php"), kAttachment,
                 QStringLiteral("forum.php")},
        NameCase{"none_nothing_at_all", QStringLiteral("qwe_download.bin"), "http://forum.example/",
                 QStringLiteral("附件")},
        NameCase{"none_empty", QString(), "http://forum.example/files/", QStringLiteral("附件")},
        // Path parts are taken out, in either separator.
        NameCase{"parent_folders", QStringLiteral("../../.bashrc"), kAttachment,
                 QStringLiteral("bashrc")},
        NameCase{"absolute_path", QStringLiteral("/etc/passwd"), kAttachment,
                 QStringLiteral("passwd")},
        NameCase{"windows_path", QStringLiteral("C:\\Users\\a\\run.bat"), kAttachment,
                 QStringLiteral("run.bat")},
        NameCase{"gbk_after_path", AsEngineReadsFilename(QStringLiteral("../骑行.png"), "GB18030"),
                 kAttachment, QStringLiteral("骑行.png")},
        // Characters no file name can hold on every system, and control characters.
        NameCase{"illegal_characters", QStringLiteral("a<b>c:d\"e|f?g*h\u0001\u007f.txt"),
                 kAttachment, QStringLiteral("abcdefgh.txt")},
        NameCase{"blanks_and_dots_at_the_ends", QStringLiteral("  . 报告.pdf. . "), kAttachment,
                 QStringLiteral("报告.pdf")},
        // A name that comes to nothing: the address's last part instead, then the fallback.
        NameCase{"dots_only", QStringLiteral(".."), "http://forum.example/files/report.pdf",
                 QStringLiteral("report.pdf")},
        NameCase{"separators_only", QStringLiteral("/\\/"), "http://forum.example/files/a.pdf",
                 QStringLiteral("a.pdf")},
        NameCase{"illegal_only", QStringLiteral("***"), "http://forum.example/",
                 QStringLiteral("附件")},
        NameCase{"address_part_illegal_only", QString(), "http://forum.example/%3F%2A",
                 QStringLiteral("附件")},
        // Characters that turn the reading direction or hide go, once the name is decoded:
        // "报告<RLO>txt.exe" would show as "报告exe.txt".
        NameCase{"right_to_left_override", QStringLiteral("报告\u202Etxt.exe"), kAttachment,
                 QStringLiteral("报告txt.exe")},
        NameCase{"override_in_gb18030_filename",
                 AsEngineReadsFilename(QStringLiteral("报告\u202Etxt.exe"), "GB18030"), kAttachment,
                 QStringLiteral("报告txt.exe")},
        NameCase{"override_in_utf8_address", QString(),
                 "http://forum.example/files/%E6%8A%A5%E5%91%8A%E2%80%AEtxt.exe",
                 QStringLiteral("报告txt.exe")},
        NameCase{"every_hidden_or_turning_kind",
                 QStringLiteral("a\u200Bb\u200Cc\u200Dd\u200Ee\u200Ff\u202Ag\u202Bh\u202Ci"
                                "\u202Dj\u2066k\u2067l\u2068m\u2069n\uFEFF.txt"),
                 kAttachment, QStringLiteral("abcdefghijklmn.txt")},
        // Neighbours of those ranges are ordinary characters.
        NameCase{"neighbours_stay", QStringLiteral("a\u200Ab\u2010c\u2065d\u206Ae.txt"),
                 kAttachment, QStringLiteral("a\u200Ab\u2010c\u2065d\u206Ae.txt")},
        NameCase{"only_marks", QStringLiteral("\u202E\u200F"), "http://forum.example/",
                 QStringLiteral("附件")}),
    [](const ::testing::TestParamInfo<NameCase> &row) { return std::string(row.param.name); });

TEST(DownloadName, LongNameKeepsItsExtensionWithin255Bytes) {
    const QString name = DownloadFileName(QString(300, QChar(0x957f)) + QStringLiteral(".txt"),
                                          QUrl(QString::fromLatin1(kAttachment)));
    EXPECT_LE(name.toUtf8().size(), 255);
    EXPECT_GE(name.toUtf8().size(), 250);
    EXPECT_TRUE(name.endsWith(QStringLiteral(".txt")));
}

struct FreeCase {
    const char *name;
    QString path;
    QStringList taken;
    QString expected;
};

class FreeFileNameTest : public ::testing::TestWithParam<FreeCase> {};

TEST_P(FreeFileNameTest, TakesTheFirstFreeName) {
    const FreeCase &c = GetParam();
    const QString free =
        FreeFileName(c.path, [&c](const QString &path) { return c.taken.contains(path); });
    EXPECT_EQ(free.toStdString(), c.expected.toStdString());
}

const QString kLongBase(120, QChar(0x957f));

INSTANTIATE_TEST_SUITE_P(
    Names, FreeFileNameTest,
    ::testing::Values(
        FreeCase{"free_as_it_is", QStringLiteral("/d/same.txt"), {}, QStringLiteral("/d/same.txt")},
        FreeCase{"first_number",
                 QStringLiteral("/d/same.txt"),
                 {QStringLiteral("/d/same.txt")},
                 QStringLiteral("/d/same (1).txt")},
        FreeCase{"past_taken_numbers",
                 QStringLiteral("/d/same.txt"),
                 {QStringLiteral("/d/same.txt"), QStringLiteral("/d/same (1).txt"),
                  QStringLiteral("/d/same (2).txt")},
                 QStringLiteral("/d/same (3).txt")},
        FreeCase{"no_extension",
                 QStringLiteral("/d/附件"),
                 {QStringLiteral("/d/附件")},
                 QStringLiteral("/d/附件 (1)")},
        FreeCase{"tar_stays_with_its_extension",
                 QStringLiteral("/d/src.tar.gz"),
                 {QStringLiteral("/d/src.tar.gz")},
                 QStringLiteral("/d/src (1).tar.gz")},
        FreeCase{"only_the_last_extension",
                 QStringLiteral("/d/报告.v2.pdf"),
                 {QStringLiteral("/d/报告.v2.pdf")},
                 QStringLiteral("/d/报告.v2 (1).pdf")},
        // 83 characters of three bytes and ".txt" are 253 bytes, 257 with " (1)": one goes.
        FreeCase{"within_255_bytes",
                 QStringLiteral("/d/") + kLongBase.left(83) + QStringLiteral(".txt"),
                 {QStringLiteral("/d/") + kLongBase.left(83) + QStringLiteral(".txt")},
                 QStringLiteral("/d/") + kLongBase.left(82) + QStringLiteral(" (1).txt")}),
    [](const ::testing::TestParamInfo<FreeCase> &row) { return std::string(row.param.name); });

TEST(FreeFileName, GivesUpWhenNothingIsFree) {
    EXPECT_EQ(FreeFileName(QStringLiteral("/d/x"), [](const QString &) { return true; }),
              QString());
}

}  // namespace
}  // namespace viewer
