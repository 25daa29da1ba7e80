/*
 * Gives the case functions neutral results: no option text names a mode, the folder part is empty,
 * the name part is the whole path, and every conversion returns its input unchanged.
 */
#include "case/CaseRules.h"

// Placeholder until the case rules land.
std::optional<CaseMode> CaseModeFromOption(const QString&) { return std::nullopt; }
QString GetFolderPart(const QString&, PathStyle) { return {}; }
// Together with the empty folder part, a row built as folder part plus converted name is the path
// exactly as given.
QString GetNamePart(const QString& p, PathStyle) { return p; }
QString ConvertName(const QString& n, CaseMode) { return n; }
QString ToUpperCase(const QString& n) { return n; }
QString ToLowerCase(const QString& n) { return n; }
QString ToProperCase(const QString& n) { return n; }
QString ToSentenceCase(const QString& n) { return n; }
QString ConvertPath(const QString& p, CaseMode, PathStyle) { return p; }
