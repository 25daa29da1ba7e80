// The narrow code page: any name gives a code for every character, never a crash, and the narrow
// form marks exactly the characters the page cannot carry.
#include "FuzzSupport.h"

#include "core/fs/CodePage.h"

#include <QList>

using namespace quillfern;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString name = Utf16FromBytes(data, size);
    for (int number : {1252, 1250, 1251, 932}) {
        const CodePage& codePage = CodePage::Windows(number);
        for (char32_t ch : name.toUcs4()) {
            const int code = codePage.NarrowCode(ch);
            FUZZ_CHECK(code >= -32768 && code <= 65535);
        }
        bool lossy = false;
        const QByteArray narrow = codePage.ToNarrow(name, &lossy);
        FUZZ_CHECK(lossy == !codePage.CanCarry(name));
        if (!lossy)
            FUZZ_CHECK(codePage.FromNarrow(narrow) == name);
    }
    return 0;
}
