#include "core/fs/Path.h"

#include <QFile>

namespace quillfern {

void Path::Convert() const
{
    // One pass finds what the narrow form damages and whether separators need tidying.
    bool doubled = false;
    bool ascii = true;
    bool mayName = true;
    char16_t previous = 0;
    for (const QChar ch : text_) {
        const char16_t c = ch.unicode();
        mayName = mayName && c != u'?' && c != 0;
        doubled = doubled || (c == u'/' && previous == u'/');
        ascii = ascii && c < 0x80;
        previous = c;
    }
    ascii_ = ascii;
    mayName_ = mayName;
    converted_ = true;
    if (!doubled && (text_.size() <= 1 || previous != u'/')) {
        if (!ascii) {
            host_ = QFile::encodeName(text_);
            return;
        }
        // Plain ASCII encodes one byte a character, as the host encoding would.
        const qsizetype n = text_.size();
        host_.resize(n);
        char* bytes = host_.data();
        const char16_t* text = reinterpret_cast<const char16_t*>(text_.constData());
        for (qsizetype i = 0; i < n; ++i)
            bytes[i] = char(text[i]);
        return;
    }
    QString clean;
    clean.reserve(text_.size());
    for (const QChar c : text_) {
        if (c == u'/' && clean.endsWith(u'/'))
            continue;
        clean.append(c);
    }
    while (clean.size() > 1 && clean.endsWith(u'/'))
        clean.chop(1);
    host_ = QFile::encodeName(clean);
}

} // namespace quillfern
