// Properties of CleanPath in both styles: it never lengthens a path, except a Windows path that
// starts with a single separator (which gains the network prefix), and leaves no doubled
// separator after its prefix when the input had no run of three or more.
#include "FuzzSupport.h"

#include "core/intake/PathChecks.h"

using namespace quillfern;

namespace {

bool HasRunOfThree(const QString& text, QChar sep)
{
    int run = 0;
    for (QChar c : text) {
        run = c == sep ? run + 1 : 0;
        if (run >= 3)
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = Utf16FromBytes(data, size);
    for (PathStyle style : {PathStyle::Windows, PathStyle::Posix}) {
        const QChar sep(Separator(style));
        const QString cleaned = CleanPath(path, style);
        const bool singleLeading = style == PathStyle::Windows && path.size() >= 1 && path[0] == sep
            && (path.size() == 1 || path[1] != sep);
        if (singleLeading)
            FUZZ_CHECK(cleaned.size() <= path.size() + 1 && cleaned.startsWith(QString(2, sep)));
        else
            FUZZ_CHECK(cleaned.size() <= path.size());

        if (!HasRunOfThree(path, sep)) {
            qsizetype start = 0;
            while (start < cleaned.size() && cleaned[start] == sep)
                ++start;
            FUZZ_CHECK(!QStringView(cleaned).mid(start).contains(QString(2, sep)));
        }
        // A cleaned path is clean.
        if (!HasRunOfThree(path, sep))
            FUZZ_CHECK(CleanPath(cleaned, style) == cleaned);
    }
    return 0;
}
