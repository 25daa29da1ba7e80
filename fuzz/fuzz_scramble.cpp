// The stored sample list's scramble: every text of single-byte codes 1..255 comes back unchanged,
// and every scrambled code stays in 1..255.
#include "FuzzSupport.h"

#include "core/intake/SampleList.h"
#include "core/fs/CodePage.h"

using namespace quillfern;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const CodePage& codePage = CodePage::Windows(1252);
    // The first few bytes are the key (lower-case letters, as the program's key is), the rest the text.
    const size_t keyLength = 1 + data[0] % 12;
    if (size < 1 + keyLength)
        return 0;
    QString key;
    for (size_t i = 0; i < keyLength; ++i)
        key.append(QChar(u'a' + data[1 + i] % 26));
    QString text;
    for (size_t i = 1 + keyLength; i < size; ++i)
        text.append(codePage.CharFromCode(1 + data[i] % 255));

    const QString scrambled = ScrambleText(text, key, codePage);
    FUZZ_CHECK(scrambled.size() == text.size());
    for (QChar c : scrambled) {
        const int code = codePage.CodeFromChar(c);
        FUZZ_CHECK(code >= 1 && code <= 255);
    }
    FUZZ_CHECK(UnscrambleText(scrambled, key, codePage) == text);
    return 0;
}
