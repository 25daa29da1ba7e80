#pragma once

#include "core/PathStyle.h"

#include <QString>

#include <optional>

namespace quillfern {

enum class CaseMode { UpperCase, LowerCase, ProperCase, SentenceCase };

// The four options of the case option box, in order.
inline const QString CaseOptionTexts[4] = {
    QStringLiteral("Change case in file name(s) to UPPER CASE"),
    QStringLiteral("Change case in file name(s) to lower case"),
    QStringLiteral("Change case in file name(s) to Proper Case"),
    QStringLiteral("Change case in file name(s) to Sentence case"),
};

// The mode named by an option text ("upper case", "lower case", "proper case", "sentence case",
// searched in that order in the lower-cased text), or none.
std::optional<CaseMode> CaseModeFromOption(const QString& optionText);

// Up to and including the last separator; empty when there is none.
QString GetFolderPart(const QString& path, PathStyle style = HostPathStyle());
// Everything after the last separator (the whole path when there is none).
QString GetNamePart(const QString& path, PathStyle style = HostPathStyle());

// Converts a name part; the result always has the input's length (one code point to one).
QString ConvertName(const QString& name, CaseMode mode);
// The same conversion over `size` UTF-16 units, written over them.
void ConvertNameInPlace(char16_t* name, qsizetype size, CaseMode mode);
QString ToUpperCase(const QString& name);
QString ToLowerCase(const QString& name);
QString ToProperCase(const QString& name);
QString ToSentenceCase(const QString& name);

// The new path of a file: its folder part unchanged, its name part converted.
QString ConvertPath(const QString& path, CaseMode mode, PathStyle style = HostPathStyle());

} // namespace quillfern
