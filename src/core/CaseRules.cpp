/*
 * Converts the case of file names and splits paths at their last separator. Each conversion maps
 * one code point to one. ASCII letters are mapped by bit arithmetic, and other characters by Qt's
 * case mapping, with the C library's C.UTF-8 locale answering where Qt leaves a character as it
 * is. A character whose mapping would need a different number of UTF-16 units is kept, so the
 * output always has the input's length. Proper and sentence case lower-case the whole name first,
 * then upper-case chosen positions; CaseModeFromOption picks the mode from an option's text.
 */
#include "core/CaseRules.h"

#include <QChar>

#include <cwctype>
#include <locale.h>

namespace quillfern {

namespace {

// ASCII letter cases differ only in this bit: 'a' (0x61) with it cleared is 'A' (0x41).
constexpr char16_t kAsciiCaseBit = 0x20;

// Maps one code point at a time, and keeps a character whose mapping would change the number of
// UTF-16 units, so a converted name always has its input's length.
template <class MapAscii, class MapCodePoint>
QString MapEach(const QString& text, MapAscii ascii, MapCodePoint other)
{
    // Same size as the input; the loop writes every unit, with a surrogate pair written as both
    // halves together.
    QString out(text.size(), Qt::Uninitialized);
    const char16_t* in = reinterpret_cast<const char16_t*>(text.constData());
    char16_t* dst = reinterpret_cast<char16_t*>(out.data());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = in[i];
        if (c < 0x80) {
            dst[i] = ascii(c);
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(in[i + 1])) {
            const char32_t mapped = other(QChar::surrogateToUcs4(c, in[i + 1]));
            if (QChar::requiresSurrogates(mapped)) {
                dst[i] = QChar::highSurrogate(mapped);
                dst[i + 1] = QChar::lowSurrogate(mapped);
            } else {
                dst[i] = c;
                dst[i + 1] = in[i + 1];
            }
            ++i;
        } else if (QChar::isSurrogate(c)) {
            dst[i] = c; // a lone half has no case
        } else {
            const char32_t mapped = other(c);
            // A basic-plane character whose mapping would need a pair is kept as it is.
            dst[i] = QChar::requiresSurrogates(mapped) ? c : char16_t(mapped);
        }
    }
    return out;
}

char16_t AsciiUpper(char16_t c)
{
    return (c >= u'a' && c <= u'z') ? char16_t(c & ~kAsciiCaseBit) : c;
}

char16_t AsciiLower(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c | kAsciiCaseBit) : c;
}

// Qt keeps a character whose full mapping is longer than one character (İ, ᾳ), even where the
// Unicode data gives a one-character simple mapping; the C library's Unicode locale has exactly
// the simple mappings, so it answers for those.
locale_t UnicodeLocale()
{
    // Created once; if newlocale fails it yields a null locale, and SimpleMapping then leaves the
    // code point unchanged.
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
    return locale;
}

char32_t SimpleMapping(char32_t c, char32_t qtMapped, wint_t (*map)(wint_t, locale_t))
{
    // Qt's answer wins whenever it changes the character; the locale is asked only when Qt kept
    // it.
    if (qtMapped != c)
        return qtMapped;
    const locale_t locale = UnicodeLocale();
    return locale ? char32_t(map(wint_t(c), locale)) : c;
}

char32_t UpperCodePoint(char32_t c)
{
    return SimpleMapping(c, QChar::toUpper(c), towupper_l);
}

char32_t LowerCodePoint(char32_t c)
{
    return SimpleMapping(c, QChar::toLower(c), towlower_l);
}

bool IsWordSeparator(char16_t c)
{
    // Only space, tab and carriage return start a new word, so "a-b" becomes "A-b" and "x_y"
    // becomes "X_y" in proper case.
    return c == u' ' || c == u'\t' || c == u'\r';
}

// Upper-cases the code point that starts at position i of an already lower-cased text.
void CapitalizeAt(QString& text, qsizetype i)
{
    // Applies the same length rule as MapEach: a pair is replaced only by a pair, and a single
    // unit only by a single unit.
    char16_t* d = reinterpret_cast<char16_t*>(text.data());
    const char16_t c = d[i];
    if (c < 0x80) {
        d[i] = AsciiUpper(c);
    } else if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(d[i + 1])) {
        const char32_t mapped = UpperCodePoint(QChar::surrogateToUcs4(c, d[i + 1]));
        if (QChar::requiresSurrogates(mapped)) {
            d[i] = QChar::highSurrogate(mapped);
            d[i + 1] = QChar::lowSurrogate(mapped);
        }
    } else if (!QChar::isSurrogate(c)) {
        const char32_t mapped = UpperCodePoint(char32_t(c));
        if (!QChar::requiresSurrogates(mapped))
            d[i] = char16_t(mapped);
    }
}

qsizetype LastSeparator(const QString& path, PathStyle style)
{
    // -1 when the path holds no separator of the given style.
    return path.lastIndexOf(QChar(Separator(style)));
}

} // namespace

std::optional<CaseMode> CaseModeFromOption(const QString& optionText)
{
    static const struct {
        QLatin1StringView phrase;
        CaseMode mode;
    } phrases[] = {
        {QLatin1StringView("upper case"), CaseMode::UpperCase},
        {QLatin1StringView("lower case"), CaseMode::LowerCase},
        {QLatin1StringView("proper case"), CaseMode::ProperCase},
        {QLatin1StringView("sentence case"), CaseMode::SentenceCase},
    };
    const QString lowered = optionText.toLower();
    for (const auto& p : phrases) {
        // The first phrase found wins; for example "Change case in file name(s) to UPPER CASE"
        // lowers to text containing "upper case", so it gives UpperCase.
        if (lowered.contains(p.phrase, Qt::CaseSensitive))
            return p.mode;
    }
    return std::nullopt;
}

QString GetFolderPart(const QString& path, PathStyle style)
{
    const qsizetype last = LastSeparator(path, style);
    // The separator is kept: "a/b/c.txt" with '/' gives "a/b/".
    return last < 0 ? QString() : path.left(last + 1);
}

QString GetNamePart(const QString& path, PathStyle style)
{
    const qsizetype last = LastSeparator(path, style);
    // "a/b/c.txt" gives "c.txt"; a path ending in a separator gives an empty name.
    return last < 0 ? path : path.mid(last + 1);
}

QString ToUpperCase(const QString& name)
{
    return MapEach(name, AsciiUpper, UpperCodePoint);
}

QString ToLowerCase(const QString& name)
{
    return MapEach(name, AsciiLower, LowerCodePoint);
}

QString ToProperCase(const QString& name)
{
    QString result = ToLowerCase(name);
    // Starting true upper-cases the first character; for example "hELLO  wORLD" becomes "Hello
    // World", because upper-casing a space leaves it unchanged.
    bool capitalizeNext = true;
    const char16_t* d = reinterpret_cast<const char16_t*>(result.constData());
    for (qsizetype i = 0; i < result.size(); ++i) {
        // After a high half, capitalizeNext is already false, so skipping the low half changes
        // nothing.
        if (QChar::isLowSurrogate(d[i]) && i > 0 && QChar::isHighSurrogate(d[i - 1]))
            continue; // second half of a character already handled
        const char16_t c = d[i];
        if (capitalizeNext) {
            CapitalizeAt(result, i);
            // CapitalizeAt writes through data(), which may detach the buffer, so the read pointer
            // is taken again.
            d = reinterpret_cast<const char16_t*>(result.constData());
        }
        // `c` was read before capitalising, so a capitalised character never counts as a
        // separator.
        capitalizeNext = IsWordSeparator(c);
    }
    return result;
}

QString ToSentenceCase(const QString& name)
{
    QString result = ToLowerCase(name);
    // CapitalizeAt reads position 0, so an empty name is returned without calling it.
    if (!result.isEmpty())
        CapitalizeAt(result, 0);
    return result;
}

QString ConvertName(const QString& name, CaseMode mode)
{
    switch (mode) {
    case CaseMode::UpperCase:
        return ToUpperCase(name);
    case CaseMode::LowerCase:
        return ToLowerCase(name);
    case CaseMode::ProperCase:
        return ToProperCase(name);
    case CaseMode::SentenceCase:
        return ToSentenceCase(name);
    }
    // Reached only for a value outside the four enumerators; the name is returned unchanged.
    return name;
}

QString ConvertPath(const QString& path, CaseMode mode, PathStyle style)
{
    const qsizetype last = LastSeparator(path, style);
    if (last < 0)
        return ConvertName(path, mode);
    // Only the name part changes: with '/', lower case turns "/Docs/Foo.TXT" into "/Docs/foo.txt".
    return path.left(last + 1) + ConvertName(path.mid(last + 1), mode);
}

} // namespace quillfern
