#pragma once

#include "core/fs/PathStyle.h"

#include <QString>

#include <optional>

namespace quillfern {

enum class CaseMode { UpperCase, LowerCase, ProperCase, SentenceCase };

// Which part of a name a mode converts. The extension is the part after the last dot; a name
// without a dot, or whose only dot leads it (".profile"), has none.
enum class NameScope { Whole, NameOnly, ExtensionOnly };

// The one table of transformations: the window's option boxes, the command line, its help and
// completion, the manual page and the tests all read these rows. Adding a mode is one row here
// and its rule in ConvertNameInPlace.
struct CaseModeRow {
    CaseMode mode;
    QLatin1StringView name;   // the command line's word
    QString optionText;       // the window's option, in the box's order
    QLatin1StringView phrase; // what names the mode in an option's lower-cased text
};
inline const CaseModeRow CaseModes[] = {
    {CaseMode::UpperCase, QLatin1StringView("upper"), QStringLiteral("Change case in file name(s) to UPPER CASE"),
        QLatin1StringView("upper case")},
    {CaseMode::LowerCase, QLatin1StringView("lower"), QStringLiteral("Change case in file name(s) to lower case"),
        QLatin1StringView("lower case")},
    {CaseMode::ProperCase, QLatin1StringView("proper"), QStringLiteral("Change case in file name(s) to Proper Case"),
        QLatin1StringView("proper case")},
    {CaseMode::SentenceCase, QLatin1StringView("sentence"), QStringLiteral("Change case in file name(s) to Sentence case"),
        QLatin1StringView("sentence case")},
};
struct NameScopeRow {
    NameScope scope;
    QLatin1StringView name; // the command line's word
    QString optionText;     // the window's option, in the box's order; the first is the default
};
inline const NameScopeRow NameScopes[] = {
    {NameScope::Whole, QLatin1StringView("all"), QStringLiteral("Name and extension")},
    {NameScope::NameOnly, QLatin1StringView("name"), QStringLiteral("Name only")},
    {NameScope::ExtensionOnly, QLatin1StringView("ext"), QStringLiteral("Extension only")},
};
std::optional<CaseMode> CaseModeNamed(QStringView name);
std::optional<NameScope> NameScopeNamed(QStringView name);

// The mode named by an option text: the first row whose phrase the lower-cased text contains, or
// none.
std::optional<CaseMode> CaseModeFromOption(const QString& optionText);

// Up to and including the last separator; empty when there is none.
QString GetFolderPart(const QString& path, PathStyle style = HostPathStyle());
// Everything after the last separator (the whole path when there is none).
QString GetNamePart(const QString& path, PathStyle style = HostPathStyle());

// Converts a name part (or the scope's part of it, which then counts as the whole text for
// Proper and Sentence case); the result always has the input's length (one code point to one).
QString ConvertName(const QString& name, CaseMode mode, NameScope scope = NameScope::Whole);
// The same conversion over `size` UTF-16 units, written over them.
void ConvertNameInPlace(char16_t* name, qsizetype size, CaseMode mode, NameScope scope = NameScope::Whole);

// The new path of a file: its folder part unchanged, its name part converted.
QString ConvertPath(const QString& path, CaseMode mode, PathStyle style = HostPathStyle(),
    NameScope scope = NameScope::Whole);

} // namespace quillfern
