#include "core/naming/CaseRules.h"

#include <QChar>

#include <cwctype>
#include <locale.h>

namespace quillfern {

namespace {

constexpr char16_t kAsciiCaseBit = 0x20;

// Maps the code point that starts at position i, in place, and keeps a character whose mapping
// would change the number of UTF-16 units, so a converted name always has its input's length.
// Returns the number of units the code point takes. Each unit is read before it is written, so
// the text may be its own output.
template <class MapAscii, class MapCodePoint>
qsizetype MapAt(char16_t* d, qsizetype n, qsizetype i, MapAscii ascii, MapCodePoint other)
{
    const char16_t c = d[i];
    if (c < 0x80) {
        d[i] = ascii(c);
    } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(d[i + 1])) {
        const char32_t mapped = other(QChar::surrogateToUcs4(c, d[i + 1]));
        if (QChar::requiresSurrogates(mapped)) {
            d[i] = QChar::highSurrogate(mapped);
            d[i + 1] = QChar::lowSurrogate(mapped);
        }
        return 2;
    } else if (!QChar::isSurrogate(c)) { // a lone half has no case
        const char32_t mapped = other(c);
        if (!QChar::requiresSurrogates(mapped))
            d[i] = char16_t(mapped);
    }
    return 1;
}

// Maps every code point of the text, in place.
template <class MapAscii, class MapCodePoint>
void MapEach(char16_t* d, qsizetype n, MapAscii ascii, MapCodePoint other)
{
    for (qsizetype i = 0; i < n;)
        i += MapAt(d, n, i, ascii, other);
}

// A detached copy of the text, for a conversion in place.
QString CopyOf(const QString& text)
{
    return QString(text.constData(), text.size());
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
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
    return locale;
}

char32_t SimpleMapping(char32_t c, char32_t qtMapped, wint_t (*map)(wint_t, locale_t))
{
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
    return c == u' ' || c == u'\t' || c == u'\r';
}

// Upper-cases the code point that starts at position i of an already lower-cased text.
void CapitalizeAt(char16_t* d, qsizetype n, qsizetype i)
{
    MapAt(d, n, i, AsciiUpper, UpperCodePoint);
}

void LowerInPlace(char16_t* d, qsizetype n)
{
    MapEach(d, n, AsciiLower, LowerCodePoint);
}

void ProperInPlace(char16_t* d, qsizetype n)
{
    LowerInPlace(d, n);
    bool capitalizeNext = true;
    for (qsizetype i = 0; i < n; ++i) {
        if (QChar::isLowSurrogate(d[i]) && i > 0 && QChar::isHighSurrogate(d[i - 1]))
            continue; // second half of a character already handled
        const char16_t c = d[i];
        if (capitalizeNext)
            CapitalizeAt(d, n, i);
        capitalizeNext = IsWordSeparator(c);
    }
}

void SentenceInPlace(char16_t* d, qsizetype n)
{
    LowerInPlace(d, n);
    if (n > 0)
        CapitalizeAt(d, n, 0);
}

qsizetype LastSeparator(const QString& path, PathStyle style)
{
    return path.lastIndexOf(QChar(Separator(style)));
}

} // namespace

std::optional<CaseMode> CaseModeFromOption(const QString& optionText)
{
    const QString lowered = optionText.toLower();
    for (const CaseModeRow& row : CaseModes) {
        if (lowered.contains(row.phrase, Qt::CaseSensitive))
            return row.mode;
    }
    return std::nullopt;
}

QString GetFolderPart(const QString& path, PathStyle style)
{
    const qsizetype last = LastSeparator(path, style);
    return last < 0 ? QString() : path.left(last + 1);
}

QString GetNamePart(const QString& path, PathStyle style)
{
    const qsizetype last = LastSeparator(path, style);
    return last < 0 ? path : path.mid(last + 1);
}

std::optional<CaseMode> CaseModeNamed(QStringView name)
{
    for (const CaseModeRow& row : CaseModes)
        if (name == row.name)
            return row.mode;
    return std::nullopt;
}

std::optional<NameScope> NameScopeNamed(QStringView name)
{
    for (const NameScopeRow& row : NameScopes)
        if (name == row.name)
            return row.scope;
    return std::nullopt;
}

void ConvertNameInPlace(char16_t* name, qsizetype size, CaseMode mode, NameScope scope)
{
    if (scope != NameScope::Whole) {
        qsizetype dot = size;
        while (dot > 0 && name[dot - 1] != u'.')
            --dot;
        // `dot` is just past the last dot; at 0 or 1 the name has no extension.
        const bool hasExtension = dot > 1;
        if (scope == NameScope::NameOnly) {
            if (hasExtension)
                size = dot - 1;
        } else {
            if (!hasExtension)
                return;
            name += dot;
            size -= dot;
        }
    }
    switch (mode) {
    case CaseMode::UpperCase:
        MapEach(name, size, AsciiUpper, UpperCodePoint);
        return;
    case CaseMode::LowerCase:
        LowerInPlace(name, size);
        return;
    case CaseMode::ProperCase:
        ProperInPlace(name, size);
        return;
    case CaseMode::SentenceCase:
        SentenceInPlace(name, size);
        return;
    }
}

QString ConvertName(const QString& name, CaseMode mode, NameScope scope)
{
    QString result = CopyOf(name);
    ConvertNameInPlace(reinterpret_cast<char16_t*>(result.data()), result.size(), mode, scope);
    return result;
}

QString ConvertPath(const QString& path, CaseMode mode, PathStyle style, NameScope scope)
{
    const qsizetype last = LastSeparator(path, style);
    if (last < 0)
        return ConvertName(path, mode, scope);
    return path.left(last + 1) + ConvertName(path.mid(last + 1), mode, scope);
}

} // namespace quillfern
