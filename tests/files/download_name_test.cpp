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
        NameCase{"neighbours_stay", QStringLiteral("a\u200Ab\u2010c\u2065d.txt"), kAttachment,
                 QStringLiteral("a\u200Ab\u2010c\u2065d.txt")},
        NameCase{"only_marks", QStringLiteral("\u202E\u200F"), "http://forum.example/",
                 QStringLiteral("附件")}),
    [](const ::testing::TestParamInfo<NameCase> &row) { return std::string(row.param.name); });

// One character in the middle of a name: it goes when it is a format or control character or
// a line or paragraph separator, by its code point's category, also beyond the first plane.
struct HiddenCase {
    const char *name;
    char32_t character;
    bool goes;
};

class HiddenCharacterTest : public ::testing::TestWithParam<HiddenCase> {};

TEST_P(HiddenCharacterTest, GoesByItsCategory) {
    const HiddenCase &c = GetParam();
    const QString character = QString::fromUcs4(&c.character, 1);
    const QString name = QStringLiteral("报告") + character + QStringLiteral("b.txt");
    const QString expected = c.goes ? QStringLiteral("报告b.txt") : name;
    EXPECT_EQ(CleanFileName(name).toStdString(), expected.toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Characters, HiddenCharacterTest,
    ::testing::Values(
        // Format characters (Cf).
        HiddenCase{"arabic_letter_mark_061C", 0x061C, true},
        HiddenCase{"soft_hyphen_00AD", 0x00AD, true},
        HiddenCase{"mongolian_vowel_separator_180E", 0x180E, true},
        HiddenCase{"zero_width_space_200B", 0x200B, true},
        HiddenCase{"right_to_left_override_202E", 0x202E, true},
        HiddenCase{"word_joiner_2060", 0x2060, true},
        HiddenCase{"function_application_2061", 0x2061, true},
        HiddenCase{"invisible_times_2062", 0x2062, true},
        HiddenCase{"invisible_separator_2063", 0x2063, true},
        HiddenCase{"invisible_plus_2064", 0x2064, true},
        HiddenCase{"first_strong_isolate_2068", 0x2068, true},
        HiddenCase{"inhibit_symmetric_swapping_206A", 0x206A, true},
        HiddenCase{"activate_symmetric_swapping_206B", 0x206B, true},
        HiddenCase{"inhibit_arabic_shaping_206C", 0x206C, true},
        HiddenCase{"activate_arabic_shaping_206D", 0x206D, true},
        HiddenCase{"national_digit_shapes_206E", 0x206E, true},
        HiddenCase{"nominal_digit_shapes_206F", 0x206F, true},
        HiddenCase{"byte_order_mark_FEFF", 0xFEFF, true},
        HiddenCase{"interlinear_annotation_FFF9", 0xFFF9, true},
        // Beyond the first plane: two UTF-16 units, one character.
        HiddenCase{"musical_begin_beam_1D173", 0x1D173, true},
        HiddenCase{"tag_latin_a_E0041", 0xE0041, true},
        HiddenCase{"cancel_tag_E007F", 0xE007F, true},
        // Control characters (Cc), the C1 ones too.
        HiddenCase{"tab_0009", 0x0009, true}, HiddenCase{"delete_007F", 0x007F, true},
        HiddenCase{"c1_padding_0080", 0x0080, true}, HiddenCase{"c1_next_line_0085", 0x0085, true},
        HiddenCase{"c1_application_command_009F", 0x009F, true},
        // Line and paragraph separators (Zl, Zp).
        HiddenCase{"line_separator_2028", 0x2028, true},
        HiddenCase{"paragraph_separator_2029", 0x2029, true},
        // What a reader writes stays: CJK, beyond the first plane too, punctuation, spaces.
        HiddenCase{"cjk_4E2D", 0x4E2D, false}, HiddenCase{"cjk_extension_b_20000", 0x20000, false},
        HiddenCase{"emoji_1F600", 0x1F600, false},
        HiddenCase{"variation_selector_FE0F", 0xFE0F, false},
        HiddenCase{"space_0020", 0x0020, false}, HiddenCase{"no_break_space_00A0", 0x00A0, false},
        HiddenCase{"ideographic_space_3000", 0x3000, false},
        HiddenCase{"hair_space_200A", 0x200A, false}, HiddenCase{"hyphen_2010", 0x2010, false},
        HiddenCase{"unassigned_2065", 0x2065, false},
        HiddenCase{"fullwidth_comma_FF0C", 0xFF0C, false},
        HiddenCase{"ideographic_full_stop_3002", 0x3002, false},
        HiddenCase{"book_title_mark_300A", 0x300A, false},
        HiddenCase{"latin_e_acute_00E9", 0x00E9, false},
        HiddenCase{"hyphen_minus_002D", 0x002D, false}),
    [](const ::testing::TestParamInfo<HiddenCase> &row) { return std::string(row.param.name); });

TEST(DownloadName, HalfASurrogatePairStaysAsItWas) {
    // A lone half is no format character; its neighbours keep their meaning.
    const QString name = QStringLiteral("a") + QChar(0xDB40) + QStringLiteral("b.txt");
    EXPECT_EQ(CleanFileName(name), name);
}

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
