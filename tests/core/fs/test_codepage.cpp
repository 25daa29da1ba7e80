/*
 * Checks CodePage, the mapping between Unicode text and the narrow bytes of a Windows code page,
 * and the choice of page from a locale name. Pages come from CodePage::Windows by number, and each
 * number gives one shared object, which the identity checks rely on. NarrowCode and CodeFromChar
 * answer for single characters, while ToNarrow, FromNarrow and CanCarry answer for whole strings.
 * NumberForLocale and Host pick the page. A character a page lacks becomes '?', and ToNarrow
 * reports it through its lossy flag.
 */
#include "core/fs/CodePage.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QString>

#include <string>

using namespace quillfern;

namespace {

// One expected narrow code: the page number, a character, the code NarrowCode must give for it,
// and a label printed when the check fails.
struct CodeCase {
    int page;
    char32_t ch;
    int code;
    const char* what;
};

// Double-byte codes are the signed 16-bit value of lead << 8 | trail.
constexpr int Signed16(int lead, int trail)
{
    // Subtracting 0x10000 turns any lead byte of 0x80 or above into a negative value; for 0x93,
    // 0xfa the word is 0x93fa, 37882, and the result is 37882 - 65536 = -27654.
    return ((lead << 8) | trail) - 0x10000;
}

// Each page's own letters map to their byte. Any character the page lacks gives 63, the code of
// '?', including one beyond the Basic Multilingual Plane, U+FFFD and a lone surrogate. Double-byte
// pages give negative codes for two-byte characters and plain positive ones for ASCII and one-byte
// characters.
const CodeCase kCodes[] = {
    {1252, U'A', 65, "ASCII letter"},
    {1252, U'\u00e9', 233, "e acute"},
    {1252, U'\u2013', 150, "en dash"},
    {1252, U'\u2018', 145, "left single quote"},
    {1252, U'\u2019', 146, "right single quote"},
    {1252, U'\u201c', 147, "left double quote"},
    {1252, U'\u201d', 148, "right double quote"},
    {1252, U'\t', 9, "tab"},
    {1252, U'\x7f', 127, "DEL"},
    {1252, U'?', 63, "question mark"},
    {1252, U'\u00a0', 160, "no-break space"},
    {1252, U'\u20ac', 128, "euro sign"},
    {1252, U'\u0178', 159, "Y diaeresis"},
    {1252, U'\u0081', 129, "byte the page leaves undefined, carried as its C1 control"},
    {1252, U'\u009d', 157, "another undefined byte"},
    {1252, U'\u65e5', 63, "CJK character the page lacks"},
    {1252, U'\u0100', 63, "Latin letter the page lacks"},
    {1252, U'\U0001F600', 63, "character outside the BMP"},
    {1252, U'\ufffd', 63, "replacement character"},
    {1252, 0xd800, 63, "lone surrogate"},
    {1250, U'\u0142', 179, "l stroke"},
    {1250, U'\u0150', 213, "O double acute"},
    {1251, U'\u0416', 198, "Cyrillic Zhe"},
    {1251, U'\u044f', 255, "Cyrillic ya"},
    {1251, U'\u00e9', 63, "e acute is not Cyrillic"},
    {1253, U'\u03a9', 217, "Greek Omega"},
    {1254, U'\u011f', 240, "g breve"},
    {1255, U'\u05e9', 249, "Hebrew shin"},
    {1256, U'\u0639', 218, "Arabic ain"},
    {1257, U'\u0105', 224, "a ogonek"},
    {874, U'\u0e01', 161, "Thai ko kai"},
    {932, U'\u65e5', Signed16(0x93, 0xfa), "kanji as a double-byte code"},
    {932, U'\uff71', 177, "half-width katakana is one byte"},
    {932, U'A', 65, "ASCII in a double-byte page"},
    {932, U'\u00e9', 63, "e acute is not in 932"},
    {936, U'\u4e2d', Signed16(0xd6, 0xd0), "simplified Chinese"},
    {949, U'\ud55c', Signed16(0xc7, 0xd1), "Hangul syllable"},
    {950, U'\u4e2d', Signed16(0xa4, 0xa4), "traditional Chinese"},
};

TEST(CodePageCodes, NarrowCodeOfEachCharacter)
{
    for (const CodeCase& c : kCodes) {
        const CodePage& page = CodePage::Windows(c.page);
        // CodePage::Windows falls back to the Western page for a number it cannot build, so a
        // wrong number here means the page is absent. The loop then stops before comparing codes
        // against the wrong page.
        ASSERT_EQ(page.number(), c.page) << "iconv lacks code page " << c.page;
        EXPECT_EQ(page.NarrowCode(c.ch), c.code) << c.page << ": " << c.what;
    }
}

TEST(CodePageCodes, DoubleByteCodesAreNegativeAndTakeTwoBytes)
{
    const CodePage& page = CodePage::Windows(932);
    EXPECT_LT(page.NarrowCode(U'\u65e5'), 0);
    // Starting the flag at true shows that ToNarrow clears it for text the page carries.
    bool lossy = true;
    const QByteArray bytes = page.ToNarrow(QStringLiteral(u"\u65e5\u672cA"), &lossy);
    EXPECT_FALSE(lossy);
    // Each of the two kanji becomes its lead byte followed by its trail byte, and the ASCII letter
    // stays one byte.
    EXPECT_EQ(bytes, QByteArray("\x93\xfa\x96\x7b" "A"));
    EXPECT_EQ(page.FromNarrow(bytes), QStringLiteral(u"\u65e5\u672cA"));
}

TEST(CodePageCodes, SingleBytesRoundTripAndStayDistinct)
{
    for (int number : {1252, 1250, 1251, 1253, 1255, 874, 932}) {
        const CodePage& page = CodePage::Windows(number);
        QSet<QChar> seen;
        // Code 0 is left out. Codes 1 to 255 must each give a character that maps back to the same
        // code, and no two codes may share a character, so the single bytes form a one-to-one
        // mapping.
        for (int code = 1; code <= 255; ++code) {
            const QChar ch = page.CharFromCode(code);
            EXPECT_EQ(page.CodeFromChar(ch), code) << number << " code " << code;
            EXPECT_FALSE(seen.contains(ch)) << number << " code " << code << " repeats a character";
            seen.insert(ch);
        }
    }
    const CodePage& western = CodePage::Windows(1252);
    EXPECT_EQ(western.CharFromCode(233), QChar(u'\u00e9'));
    EXPECT_EQ(western.CharFromCode(128), QChar(u'\u20ac'));
    // NarrowCode gives 63 for a character the page lacks, but CodeFromChar gives -1, so a lacking
    // character cannot be mistaken for a real '?'.
    EXPECT_EQ(western.CodeFromChar(QChar(u'\u0100')), -1);
    EXPECT_EQ(western.CodeFromChar(QChar(u'\u65e5')), -1);
}

TEST(CodePageText, ToNarrowMarksEveryLackingCharacterOnce)
{
    const CodePage& page = CodePage::Windows(1252);
    struct Case {
        QString text;
        QByteArray narrow;
        bool lossy;
    };
    const Case cases[] = {
        {QString(), QByteArray(), false},
        {QStringLiteral(u"r\u00e9sum\u00e9.txt"), QByteArray("r\xe9sum\xe9.txt"), false},
        {QStringLiteral(u"\u20ac\u2013\u0081"), QByteArray("\x80\x96\x81"), false},
        {QStringLiteral(u"\u65e5\u672c.txt"), QByteArray("??.txt"), true},
        {QStringLiteral(u"a\U0001F600b"), QByteArray("a?b"), true}, // a pair is one character
        {QString(QChar(0xdc00)) + u'x', QByteArray("?x"), true},      // lone low surrogate
        {QString(QChar(0xd800)), QByteArray("?"), true},              // lone high surrogate at the end
        {QStringLiteral(u"a?b"), QByteArray("a?b"), false},          // a real '?' is not a loss
    };
    for (const Case& c : cases) {
        // Starting the flag at the opposite of the expected value proves that ToNarrow sets it
        // both ways rather than leaving it untouched.
        bool lossy = !c.lossy;
        EXPECT_EQ(page.ToNarrow(c.text, &lossy), c.narrow) << c.text.toStdString();
        EXPECT_EQ(lossy, c.lossy) << c.text.toStdString();
        // CanCarry must agree with ToNarrow's flag in every case, including the empty string,
        // which counts as carried.
        EXPECT_EQ(page.CanCarry(c.text), !c.lossy) << c.text.toStdString();
        // Only lossless text is read back, since a '?' written for a lacking character cannot give
        // that character again.
        if (!c.lossy) {
            EXPECT_EQ(page.FromNarrow(c.narrow), c.text);
        }
    }
}

TEST(CodePageText, EachPageCarriesItsOwnScriptOnly)
{
    // The Cyrillic letters fit only 1251; the Polish L stroke and z acute fit 1250 but neither
    // 1252 nor 1251.
    const QString cyrillic = QStringLiteral(u"\u0424\u0430\u0439\u043b.txt");
    const QString polish = QStringLiteral(u"\u0141\u00f3d\u017a.txt");
    EXPECT_TRUE(CodePage::Windows(1251).CanCarry(cyrillic));
    EXPECT_FALSE(CodePage::Windows(1252).CanCarry(cyrillic));
    EXPECT_TRUE(CodePage::Windows(1250).CanCarry(polish));
    EXPECT_FALSE(CodePage::Windows(1252).CanCarry(polish));
    EXPECT_FALSE(CodePage::Windows(1251).CanCarry(polish));
}

// The file interface skips the page lookup for plain ASCII paths, so every page must carry it.
TEST(CodePageText, EveryPageCarriesPlainAscii)
{
    // NUL is left out; every other ASCII code, controls included, goes into one string.
    QString ascii;
    for (char16_t c = 1; c < 0x80; ++c)
        ascii.append(QChar(c));
    // 1258 is checked here even though no code case above covers it.
    for (int page : {874, 932, 936, 949, 950, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258})
        EXPECT_TRUE(CodePage::Windows(page).CanCarry(ascii)) << page;
}

TEST(CodePageChoice, NumberForLocale)
{
    struct Case {
        const char* locale;
        int page;
    };
    // The language, and where it matters the region or script, chooses the page. Codeset suffixes
    // such as .UTF-8 and modifiers such as @euro are ignored, but Serbian switches to 1250 when
    // written in Latin, by @latin or by a Latn script tag. The letter case of the name does not
    // matter and a hyphen separates like an underscore. C, POSIX, empty and unknown names all give
    // 1252.
    const Case cases[] = {
        {"en_US.UTF-8", 1252}, {"de_DE.UTF-8@euro", 1252}, {"fr_CA", 1252}, {"nb_NO.utf8", 1252},
        {"pt-BR", 1252}, {"ca_ES@valencia", 1252}, {"pl_PL.UTF-8", 1250}, {"cs_CZ", 1250},
        {"hu_HU.UTF-8", 1250}, {"sr_RS.UTF-8", 1251}, {"sr_RS@latin", 1250}, {"sr_Latn_RS", 1250},
        {"ru_RU.UTF-8", 1251}, {"uk_UA", 1251}, {"kk_KZ", 1251}, {"el_GR.UTF-8", 1253},
        {"tr_TR.UTF-8", 1254}, {"az_AZ", 1254}, {"he_IL.UTF-8", 1255}, {"ar_EG", 1256},
        {"fa_IR", 1256}, {"ur_PK", 1256}, {"et_EE", 1257}, {"lt_LT", 1257}, {"lv_LV", 1257},
        {"vi_VN", 1258}, {"th_TH.UTF-8", 874}, {"ja_JP.UTF-8", 932}, {"zh_CN.UTF-8", 936},
        {"zh_SG", 936}, {"ko_KR.EUC-KR", 949}, {"zh_TW.UTF-8", 950}, {"zh_HK", 950},
        {"C", 1252}, {"POSIX", 1252}, {"C.UTF-8", 1252}, {"", 1252}, {"xx_YY", 1252},
        {"EN_us", 1252}, {"RU_ru", 1251},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CodePage::NumberForLocale(QString::fromLatin1(c.locale)), c.page) << c.locale;
}

TEST(CodePageChoice, HostFollowsTheLocaleVariablesInOrder)
{
    QString locale;
    // The first variable in this order that is set and not empty decides; if none is, the locale
    // stays empty, which NumberForLocale maps to 1252.
    for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        locale = qEnvironmentVariable(var);
        if (!locale.isEmpty())
            break;
    }
    EXPECT_EQ(CodePage::Host().number(), CodePage::NumberForLocale(locale)) << locale.toStdString();
    // Host hands out the very object Windows gives for its number.
    EXPECT_EQ(&CodePage::Host(), &CodePage::Windows(CodePage::Host().number()));
}

TEST(CodePageChoice, UnknownPageFallsBackToWestern)
{
    const CodePage& page = CodePage::Windows(12345);
    // Both the number reported and the object itself are those of the Western page.
    EXPECT_EQ(page.number(), 1252);
    EXPECT_EQ(&page, &CodePage::Windows(1252));
}

} // namespace
