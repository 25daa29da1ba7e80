/*
 * Checks the case rules from four sides: the name conversions under each CaseMode and NameScope,
 * the split of a path into folder and name, the conversion of a whole path, and the lookups of a
 * mode or scope from its option text or name. A parameterised table pins worked names. A sweep
 * over every Unicode scalar value compares the rules with Qt's and ICU's mappings. Several tests
 * write CaseMode(i) or NameScope(i) for a table index, so the order of CaseModes and NameScopes is
 * itself tested.
 */
#include "core/naming/CaseRules.h"
#include "support/ScopeCases.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

using namespace quillfern;

namespace {

// One input name and its expected result in each mode. The test pairs the four result fields with
// UpperCase, LowerCase, ProperCase and SentenceCase, in that order.
struct NameCase {
    const char* name;
    const char* upper;
    const char* lower;
    const char* proper;
    const char* sentence;
};

// The worked examples, plus the separators and characters the rules must get right.
const NameCase kNames[] = {
    {"my HOLIDAY photo.JPG", "MY HOLIDAY PHOTO.JPG", "my holiday photo.jpg", "My Holiday Photo.jpg",
        "My holiday photo.jpg"},
    {"annual_report-FINAL.backup.DOCX", "ANNUAL_REPORT-FINAL.BACKUP.DOCX", "annual_report-final.backup.docx",
        "Annual_report-final.backup.docx", "Annual_report-final.backup.docx"},
    {"2nd edition.PDF", "2ND EDITION.PDF", "2nd edition.pdf", "2nd Edition.pdf", "2nd edition.pdf"},
    {"McDONALD - ol' tune.Mp3", "MCDONALD - OL' TUNE.MP3", "mcdonald - ol' tune.mp3", "Mcdonald - Ol' Tune.mp3",
        "Mcdonald - ol' tune.mp3"},
    {".hidden", ".HIDDEN", ".hidden", ".hidden", ".hidden"},
    {"readme", "README", "readme", "Readme", "Readme"},
    {"", "", "", "", ""},
    {"two  spaces", "TWO  SPACES", "two  spaces", "Two  Spaces", "Two  spaces"},
    {"tab\tand\rcr", "TAB\tAND\rCR", "tab\tand\rcr", "Tab\tAnd\rCr", "Tab\tand\rcr"},
    {"(bracket) word", "(BRACKET) WORD", "(bracket) word", "(bracket) Word", "(bracket) word"},
    {"new\nline x", "NEW\nLINE X", "new\nline x", "New\nline X", "New\nline x"},
    {"\xC3\xA9t\xC3\xA9 \xC3\x89T\xC3\x89.txt", "\xC3\x89T\xC3\x89 \xC3\x89T\xC3\x89.TXT",
        "\xC3\xA9t\xC3\xA9 \xC3\xA9t\xC3\xA9.txt", "\xC3\x89t\xC3\xA9 \xC3\x89t\xC3\xA9.txt",
        "\xC3\x89t\xC3\xA9 \xC3\xA9t\xC3\xA9.txt"},
    // German sharp s has no one-character capital: it stays, so the length holds.
    {"stra\xC3\x9F" "e", "STRA\xC3\x9F" "E", "stra\xC3\x9F" "e", "Stra\xC3\x9F" "e", "Stra\xC3\x9F" "e"},
    // Deseret letters live outside the basic plane (surrogate pairs) and do have case.
    {"\xF0\x90\x90\xA8x \xF0\x90\x90\x80Y", "\xF0\x90\x90\x80X \xF0\x90\x90\x80Y",
        "\xF0\x90\x90\xA8x \xF0\x90\x90\xA8y", "\xF0\x90\x90\x80x \xF0\x90\x90\x80y",
        "\xF0\x90\x90\x80x \xF0\x90\x90\xA8y"},
    // A dot and a blank start no new sentence and no new word beyond the blank's.
    {"first. second.TXT", "FIRST. SECOND.TXT", "first. second.txt", "First. Second.txt", "First. second.txt"},
    // Simple mappings where the full one is longer: dotted capital I lowers to i, alpha with
    // ypogegrammeni uppers to the one-character capital; the ligature fi has none and stays.
    {"\xC4\xB0stanbul.TXT", "\xC4\xB0STANBUL.TXT", "istanbul.txt", "Istanbul.txt", "Istanbul.txt"},
    {"\xE1\xBE\xB3 \xEF\xAC\x81le", "\xE1\xBE\xBC \xEF\xAC\x81LE", "\xE1\xBE\xB3 \xEF\xAC\x81le",
        "\xE1\xBE\xBC \xEF\xAC\x81le", "\xE1\xBE\xBC \xEF\xAC\x81le"},
};

class NameConversion : public ::testing::TestWithParam<NameCase> {};

// For each of the four modes the row must give its expected text and keep its UTF-16 length.
// Converting the result a second time must change nothing.
TEST_P(NameConversion, EachModeGivesTheExpectedNameOfTheSameLength)
{
    const NameCase& c = GetParam();
    const QString name = QString::fromUtf8(c.name);
    // This local table pairs each mode with its expected field, so one loop covers all four modes
    // and the failure message can name the mode by its number.
    const struct {
        CaseMode mode;
        const char* expected;
    } modes[] = {{CaseMode::UpperCase, c.upper}, {CaseMode::LowerCase, c.lower}, {CaseMode::ProperCase, c.proper},
        {CaseMode::SentenceCase, c.sentence}};
    for (const auto& m : modes) {
        const QString converted = ConvertName(name, m.mode);
        EXPECT_EQ(converted, QString::fromUtf8(m.expected)) << "mode " << int(m.mode) << " of " << c.name;
        // size() counts UTF-16 units, so a surrogate pair counts as two. Equal sizes mean every
        // character was replaced by one of the same width, and no full mapping that spreads over
        // several characters was used.
        EXPECT_EQ(converted.size(), name.size());
        // Converting what is already in the target form changes nothing.
        EXPECT_EQ(ConvertName(converted, m.mode), converted);
    }
}

// ValuesIn runs the test body once for each row of kNames.
INSTANTIATE_TEST_SUITE_P(Table, NameConversion, ::testing::ValuesIn(kNames));

// Every character whose full mapping differs from the one-character one Qt gives (found here from
// Qt itself) takes its simple mapping from the Unicode data, or stays when it has none.
TEST(CaseRules, CharactersWithLongerFullMappingsTakeTheirSimpleMapping)
{
    // Counts the characters where Qt's string mapping and its character mapping disagree. The
    // bound at the end makes sure the sweep really found such characters and did not pass with
    // nothing checked.
    int checked = 0;
    // The sweep starts at 1, so NUL is skipped, and it ends at the last code point.
    for (char32_t c = 1; c <= 0x10FFFF; ++c) {
        // Surrogate code points are not scalar values and cannot stand alone as a character here,
        // so they are left out.
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const QString one = QString::fromUcs4(&c, 1);
        const char32_t qtUpper = QChar::toUpper(c);
        const char32_t qtLower = QChar::toLower(c);
        // QString::toUpper applies full mappings, which can give several characters.
        // QChar::toUpper gives only a one-character result. When the two differ, the character is
        // one whose simple and full mappings are not the same.
        const bool upperDiffers = one.toUpper() != QString::fromUcs4(&qtUpper, 1);
        const bool lowerDiffers = one.toLower() != QString::fromUcs4(&qtLower, 1);
        if (!upperDiffers && !lowerDiffers)
            continue;
        ++checked;
        // u_toupper and u_tolower give ICU's simple one-to-one mapping. If that result has a
        // different UTF-16 width from the original, for instance a basic-plane character against a
        // pair, the character is expected to stay as it is.
        auto expected = [&](UChar32 simple) {
            const char32_t s = char32_t(simple);
            const QString mapped = QString::fromUcs4(&s, 1);
            return mapped.size() == one.size() ? mapped : one;
        };
        const QString upper = expected(u_toupper(UChar32(c)));
        const QString lower = expected(u_tolower(UChar32(c)));
        EXPECT_EQ(ConvertName(one, CaseMode::UpperCase), upper) << std::hex << unsigned(c);
        EXPECT_EQ(ConvertName(one, CaseMode::LowerCase), lower) << std::hex << unsigned(c);
        // Proper and Sentence case lower first, then capitalise the first character.
        const QString capital = ConvertName(lower, CaseMode::UpperCase);
        EXPECT_EQ(ConvertName(one, CaseMode::ProperCase), capital) << std::hex << unsigned(c);
        // The trailing 'x' is already lower case, so it checks that Sentence case capitalises only
        // the first character and leaves the rest lowered.
        EXPECT_EQ(ConvertName(one + u'x', CaseMode::SentenceCase), capital + u'x') << std::hex << unsigned(c);
        // A name of that one character alone.
        EXPECT_EQ(ConvertName(one, CaseMode::SentenceCase), capital) << std::hex << unsigned(c);
    }
    // 100 is a floor on how many characters the sweep must meet, so an empty or broken sweep
    // fails.
    EXPECT_GT(checked, 100);
}

// 0xD801 is a high surrogate with no low surrogate after it. Conversion must neither drop it nor
// pair it, so the length holds and index 2 still holds it under ProperCase.
TEST(CaseRules, LoneSurrogatesPassUnchanged)
{
    QString name = QStringLiteral("ab");
    name.append(QChar(0xD801));
    name.append(QStringLiteral("cd"));
    EXPECT_EQ(ConvertName(name, CaseMode::UpperCase).size(), name.size());
    EXPECT_EQ(ConvertName(name, CaseMode::ProperCase).at(2), QChar(0xD801));
}

// The phrases are matched without regard to letter case ("PROPER CASE"), but the spacing must
// match exactly ("upper  case" fails). When several phrases are present, upper case is searched
// before sentence case and wins.
TEST(CaseRules, OptionTextSelectsTheFirstPhraseFound)
{
    const struct {
        const char* text;
        std::optional<CaseMode> mode;
    } table[] = {
        {"Change case in file name(s) to UPPER CASE", CaseMode::UpperCase},
        {"Change case in file name(s) to lower case", CaseMode::LowerCase},
        {"Change case in file name(s) to Proper Case", CaseMode::ProperCase},
        {"Change case in file name(s) to Sentence case", CaseMode::SentenceCase},
        {"", std::nullopt},
        {"Title Case", std::nullopt},
        {"upper  case", std::nullopt},
        {"sentence case or upper case", CaseMode::UpperCase}, // the search order decides
        {"PROPER CASE", CaseMode::ProperCase},
    };
    for (const auto& row : table)
        EXPECT_EQ(CaseModeFromOption(QString::fromUtf8(row.text)), row.mode) << row.text;
    // Each entry's own optionText must lead back to CaseMode(i). This holds only while the table's
    // order follows the enum.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(CaseModeFromOption(CaseModes[i].optionText), CaseMode(i));
}

// Windows style splits only at a backslash and Posix style only at a slash. The folder keeps its
// trailing separator. Example: "a//b" splits after the last slash into "a//" and "b".
TEST(CaseRules, PathSplitsAtTheLastSeparatorOfItsStyle)
{
    const struct {
        PathStyle style;
        const char* path;
        const char* folder;
        const char* name;
    } table[] = {
        {PathStyle::Windows, "C:\\Photos\\my HOLIDAY photo.JPG", "C:\\Photos\\", "my HOLIDAY photo.JPG"},
        {PathStyle::Windows, "readme", "", "readme"},
        {PathStyle::Windows, "C:\\Temp\\", "C:\\Temp\\", ""},
        {PathStyle::Windows, "C:/Docs/a.txt", "", "C:/Docs/a.txt"},
        {PathStyle::Windows, "\\\\server\\share\\a.txt", "\\\\server\\share\\", "a.txt"},
        {PathStyle::Windows, "", "", ""},
        {PathStyle::Posix, "/home/ann/My File.TXT", "/home/ann/", "My File.TXT"},
        {PathStyle::Posix, "/home/ann/", "/home/ann/", ""},
        {PathStyle::Posix, "back\\slash.txt", "", "back\\slash.txt"},
        {PathStyle::Posix, "/", "/", ""},
        {PathStyle::Posix, "a//b", "a//", "b"},
    };
    for (const auto& row : table) {
        const QString path = QString::fromUtf8(row.path);
        EXPECT_EQ(GetFolderPart(path, row.style), QString::fromUtf8(row.folder)) << row.path;
        EXPECT_EQ(GetNamePart(path, row.style), QString::fromUtf8(row.name)) << row.path;
        // The invariant every row keeps: folder plus name gives back the path exactly.
        EXPECT_EQ(GetFolderPart(path, row.style) + GetNamePart(path, row.style), path);
    }
}

// Only the name part is converted. A path ending in a separator has an empty name and comes back
// as it was, and a path with no separator is all name.
TEST(CaseRules, ConvertPathKeepsTheFolderAsItIs)
{
    EXPECT_EQ(ConvertPath(QStringLiteral("/Photos/my HOLIDAY photo.JPG"), CaseMode::ProperCase, PathStyle::Posix),
        QStringLiteral("/Photos/My Holiday Photo.jpg"));
    EXPECT_EQ(ConvertPath(QStringLiteral("C:\\MiXed\\a b.TXT"), CaseMode::UpperCase, PathStyle::Windows),
        QStringLiteral("C:\\MiXed\\A B.TXT"));
    EXPECT_EQ(ConvertPath(QStringLiteral("/ends/with/"), CaseMode::UpperCase, PathStyle::Posix),
        QStringLiteral("/ends/with/"));
    EXPECT_EQ(ConvertPath(QStringLiteral("no separator"), CaseMode::SentenceCase, PathStyle::Posix),
        QStringLiteral("No separator"));
}

} // namespace

// Each ScopeCase gives its expected output indexed by the mode's value. The same name is checked
// alone and under a folder with capitals and a dot, which ConvertPath must leave untouched.
TEST(CaseRules, EachScopeConvertsItsPartOfTheNameInEveryMode)
{
    for (const ScopeCase& c : ScopeCases()) {
        for (const CaseModeRow& row : CaseModes) {
            const QString name = QString::fromUtf8(c.name);
            // Labels every failure with the name, the mode's name and the scope number, since one
            // loop covers all of them.
            SCOPED_TRACE(std::string(c.name) + " " + row.name.data() + " scope " + std::to_string(int(c.scope)));
            const QString expected = QString::fromUtf8(c.expected[std::size_t(row.mode)]);
            EXPECT_EQ(ConvertName(name, row.mode, c.scope), expected);
            EXPECT_EQ(ConvertPath(QStringLiteral("/Mixed Folder.D/") + name, row.mode, PathStyle::Posix, c.scope),
                QStringLiteral("/Mixed Folder.D/") + expected);
        }
    }
}

// The boxes are filled from CaseModes and NameScopes, so each row must sit at its enum value and
// must be found again by its name and by its option text.
TEST(CaseRules, TheTableNamesEveryModeAndScopeOnceAndTheWholeNameComesFirst)
{
    for (std::size_t i = 0; i < std::size(CaseModes); ++i) {
        EXPECT_EQ(CaseModes[i].mode, CaseMode(i)) << "the box's order is the modes' order";
        EXPECT_EQ(CaseModeNamed(QString(CaseModes[i].name)), CaseModes[i].mode);
        EXPECT_EQ(CaseModeFromOption(CaseModes[i].optionText), CaseModes[i].mode);
    }
    // The scope box starts at index 0, so the whole-name scope must come first.
    EXPECT_EQ(NameScopes[0].scope, NameScope::Whole);
    for (std::size_t i = 0; i < std::size(NameScopes); ++i) {
        EXPECT_EQ(NameScopes[i].scope, NameScope(i)) << "the box's order is the scopes' order";
        EXPECT_EQ(NameScopeNamed(QString(NameScopes[i].name)), NameScopes[i].scope);
    }
    // Names that match no row give nullopt rather than a default mode or scope.
    EXPECT_EQ(NameScopeNamed(u"everything"), std::nullopt);
    EXPECT_EQ(CaseModeNamed(u"title"), std::nullopt);
}
