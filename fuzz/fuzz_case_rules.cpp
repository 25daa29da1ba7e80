// Properties of the case rules over any text: lengths hold, upper and lower case settle after one
// application, and a path's folder part and name part give the path back in both styles.
#include "FuzzSupport.h"

#include "core/naming/CaseRules.h"

using namespace quillfern;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = Utf16FromBytes(data, size);
    for (CaseMode mode : {CaseMode::UpperCase, CaseMode::LowerCase, CaseMode::ProperCase, CaseMode::SentenceCase})
        FUZZ_CHECK(ConvertName(text, mode).size() == text.size());
    for (CaseMode mode : {CaseMode::UpperCase, CaseMode::LowerCase}) {
        const QString once = ConvertName(text, mode);
        FUZZ_CHECK(ConvertName(once, mode) == once);
    }
    for (PathStyle style : {PathStyle::Windows, PathStyle::Posix}) {
        FUZZ_CHECK(GetFolderPart(text, style) + GetNamePart(text, style) == text);
        FUZZ_CHECK(!GetNamePart(text, style).contains(QChar(Separator(style))));
    }
    CaseModeFromOption(text);
    return 0;
}
