#include "core/fs/CodePage.h"

#include <QHash>
#include <QStringList>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

#include <iconv.h>

namespace quillfern {

namespace {

// Marks a character the code page lacks in the per-character table. No real code takes this
// value: a double-byte code is negative, a single byte is 0..255.
constexpr std::int16_t kNone = 0x7fff;

class Iconv {
public:
    Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Iconv()
    {
        if (ok())
            iconv_close(cd_);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts one complete input; false when any of it cannot be converted. Shift state and
    // pending combining sequences are flushed, so each call stands alone.
    bool convert(const char* in, size_t inLen, char* out, size_t outCap, size_t* outLen)
    {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* src = const_cast<char*>(in);
        size_t srcLeft = inLen;
        char* dst = out;
        size_t dstLeft = outCap;
        if (iconv(cd_, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1) || srcLeft != 0)
            return false;
        if (iconv(cd_, nullptr, nullptr, &dst, &dstLeft) == static_cast<size_t>(-1))
            return false;
        *outLen = outCap - dstLeft;
        return true;
    }

private:
    iconv_t cd_;
};

// Decodes bytes to exactly one code point; 0 when they do not stand for exactly one.
char32_t DecodeOne(Iconv& dec, const unsigned char* bytes, size_t len)
{
    char out[32];
    size_t outLen = 0;
    if (!dec.convert(reinterpret_cast<const char*>(bytes), len, out, sizeof out, &outLen) || outLen != 4)
        return 0;
    const auto* u = reinterpret_cast<const unsigned char*>(out);
    const char32_t cp = char32_t(u[0]) | char32_t(u[1]) << 8 | char32_t(u[2]) << 16 | char32_t(u[3]) << 24;
    return cp == 0 && !(len == 1 && bytes[0] == 0) ? 0 : cp;
}

struct LocaleRule {
    const char* language;
    int codePage;
};

// Languages whose Windows ANSI code page does not depend on the territory or script.
constexpr LocaleRule kLanguages[] = {
    // Western European
    {"en", 1252}, {"de", 1252}, {"fr", 1252}, {"es", 1252}, {"it", 1252}, {"nl", 1252},
    {"pt", 1252}, {"sv", 1252}, {"da", 1252}, {"no", 1252}, {"nb", 1252}, {"nn", 1252},
    {"fi", 1252}, {"is", 1252}, {"ca", 1252}, {"eu", 1252}, {"gl", 1252}, {"ga", 1252},
    {"af", 1252}, {"id", 1252}, {"ms", 1252}, {"sw", 1252}, {"fo", 1252}, {"fy", 1252},
    {"lb", 1252}, {"rm", 1252}, {"gd", 1252}, {"cy", 1252}, {"br", 1252}, {"oc", 1252},
    {"co", 1252}, {"kl", 1252}, {"zu", 1252}, {"xh", 1252}, {"st", 1252}, {"tn", 1252},
    {"nso", 1252}, {"fil", 1252}, {"tl", 1252}, {"ast", 1252}, {"an", 1252}, {"wa", 1252},
    {"li", 1252}, {"mi", 1252}, {"quz", 1252}, {"rw", 1252}, {"wo", 1252}, {"yo", 1252},
    {"ha", 1252}, {"ig", 1252}, {"so", 1252}, {"om", 1252}, {"ts", 1252}, {"ss", 1252},
    {"ve", 1252}, {"nr", 1252}, {"eo", 1252}, {"la", 1252},
    // Central European
    {"pl", 1250}, {"cs", 1250}, {"sk", 1250}, {"hu", 1250}, {"sl", 1250}, {"hr", 1250},
    {"ro", 1250}, {"sq", 1250}, {"bs", 1250}, {"hsb", 1250}, {"dsb", 1250}, {"szl", 1250},
    // Cyrillic
    {"ru", 1251}, {"uk", 1251}, {"be", 1251}, {"bg", 1251}, {"mk", 1251}, {"kk", 1251},
    {"ky", 1251}, {"tt", 1251}, {"mn", 1251}, {"tg", 1251}, {"ba", 1251}, {"sah", 1251},
    {"cv", 1251}, {"os", 1251}, {"ce", 1251}, {"cu", 1251},
    // Greek, Turkish, Hebrew, Arabic, Baltic, Vietnamese, Thai
    {"el", 1253}, {"tr", 1254}, {"az", 1254}, {"uz", 1254}, {"he", 1255}, {"iw", 1255},
    {"yi", 1255}, {"ar", 1256}, {"fa", 1256}, {"ur", 1256}, {"ps", 1256}, {"ug", 1256},
    {"sd", 1256}, {"ckb", 1256}, {"et", 1257}, {"lt", 1257}, {"lv", 1257}, {"ltg", 1257},
    {"vi", 1258}, {"th", 874},
    // East Asian
    {"ja", 932}, {"ko", 949},
};

} // namespace

struct CodePage::Impl {
    bool doubleByte = false;
    // Character of each single byte; undefined bytes (and lead bytes) stand for the C1 control
    // or Latin-1 character of the same value, so the 255 codes stay distinct.
    std::array<char16_t, 256> byteChar{};
    std::array<bool, 256> leadByte{};
    // NarrowCode of every BMP character (kNone where the page lacks it).
    std::vector<std::int16_t> narrow = std::vector<std::int16_t>(0x10000, kNone);
    // Single-byte code of every BMP character under byteChar (-1 where none).
    std::vector<std::int16_t> single = std::vector<std::int16_t>(0x10000, -1);
    // Double-byte code (lead << 8 | trail) -> character; 0 where undefined.
    std::vector<char16_t> doubleChar;

    void BuildLatin1()
    {
        for (int b = 0; b < 256; ++b)
            byteChar[b] = char16_t(b);
        Finish();
    }

    bool Build(int number)
    {
        const QByteArray name = "CP" + QByteArray::number(number);
        Iconv dec("UTF-32LE", name.constData());
        Iconv enc(name.constData(), "UTF-32LE");
        if (!dec.ok() || !enc.ok())
            return false;

        std::array<bool, 256> defined{};
        for (int b = 0; b < 256; ++b) {
            const unsigned char byte = static_cast<unsigned char>(b);
            const char32_t cp = DecodeOne(dec, &byte, 1);
            if ((cp != 0 || b == 0) && cp < 0x10000 && !(cp >= 0xd800 && cp < 0xe000)) {
                byteChar[b] = char16_t(cp);
                defined[b] = true;
            } else {
                byteChar[b] = char16_t(b);
            }
        }
        for (int b = 0; b < 256; ++b)
            if (defined[b] && narrow[byteChar[b]] == kNone)
                narrow[byteChar[b]] = std::int16_t(b);

        // Double-byte pages: a byte that decodes to nothing alone but to one character together
        // with a trail byte is a lead byte.
        for (int lead = 0x81; lead < 0xff; ++lead) {
            if (defined[lead])
                continue;
            for (int trail = 0x21; trail < 0xff; ++trail) {
                const unsigned char pair[2] = {static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)};
                const char32_t cp = DecodeOne(dec, pair, 2);
                if (cp == 0 || cp >= 0x10000 || (cp >= 0xd800 && cp < 0xe000))
                    continue;
                if (!doubleByte) {
                    doubleByte = true;
                    doubleChar.assign(0x10000, 0);
                }
                leadByte[lead] = true;
                const std::uint16_t code = std::uint16_t(lead << 8 | trail);
                doubleChar[code] = char16_t(cp);
                const std::int16_t value = std::int16_t(code);
                std::int16_t& slot = narrow[cp];
                if (slot == kNone) {
                    slot = value;
                } else if (slot != value) {
                    // Two codes decode to the same character: keep the one the encoder picks.
                    const unsigned char in[4] = {static_cast<unsigned char>(cp), static_cast<unsigned char>(cp >> 8), 0, 0};
                    char out[8];
                    size_t outLen = 0;
                    if (enc.convert(reinterpret_cast<const char*>(in), 4, out, sizeof out, &outLen)) {
                        const auto* o = reinterpret_cast<const unsigned char*>(out);
                        if (outLen == 2 && std::uint16_t(o[0] << 8 | o[1]) == code)
                            slot = value;
                        else if (outLen == 1)
                            slot = std::int16_t(o[0]);
                    }
                }
            }
        }
        Finish();
        return true;
    }

    void Finish()
    {
        if (narrow.size() == 0x10000 && !doubleByte) {
            // Single-byte pages carry their undefined bytes as the C1 controls of the same value.
            for (int b = 0; b < 256; ++b)
                if (narrow[byteChar[b]] == kNone)
                    narrow[byteChar[b]] = std::int16_t(b);
        }
        for (int b = 255; b >= 1; --b)
            single[byteChar[b]] = std::int16_t(b);
        single[0] = 0;
        // These never stand for a character of any page.
        narrow[0xfffd] = kNone;
        for (int s = 0xd800; s < 0xe000; ++s)
            narrow[s] = kNone;
    }
};

CodePage::CodePage(int number) : number_(number), impl_(std::make_unique<Impl>())
{
    if (!impl_->Build(number)) {
        number_ = 1252;
        impl_ = std::make_unique<Impl>();
        if (!impl_->Build(1252))
            impl_->BuildLatin1();
    }
}

CodePage::~CodePage() = default;

const CodePage& CodePage::Host()
{
    static const CodePage& host = [] () -> const CodePage& {
        QString locale;
        for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
            locale = qEnvironmentVariable(var);
            if (!locale.isEmpty())
                break;
        }
        return Windows(NumberForLocale(locale));
    }();
    return host;
}

const CodePage& CodePage::Windows(int number)
{
    static std::mutex lock;
    static std::map<int, std::unique_ptr<CodePage>> pages;
    std::lock_guard<std::mutex> guard(lock);
    auto it = pages.find(number);
    if (it == pages.end()) {
        std::unique_ptr<CodePage> page(new CodePage(number));
        if (page->number() != number) {
            // Not a page the host can convert: the default page stands in for it.
            auto fallback = pages.find(page->number());
            if (fallback != pages.end())
                return *fallback->second;
            const int actual = page->number();
            return *pages.emplace(actual, std::move(page)).first->second;
        }
        it = pages.emplace(number, std::move(page)).first;
    }
    return *it->second;
}

int CodePage::NumberForLocale(const QString& localeName)
{
    // language[_territory][.codeset][@modifier]; a '-' or a script part ("sr_Latn_RS") is accepted too.
    QString name = localeName.trimmed().toLower();
    QString modifier;
    if (const qsizetype at = name.indexOf(u'@'); at >= 0) {
        modifier = name.mid(at + 1);
        name.truncate(at);
    }
    if (const qsizetype dot = name.indexOf(u'.'); dot >= 0)
        name.truncate(dot);
    name.replace(u'-', u'_');
    const QStringList parts = name.split(u'_', Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return 1252;
    const QString language = parts.first();
    QString territory;
    QString script;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        if (parts[i].size() == 4)
            script = parts[i];
        else if (territory.isEmpty())
            territory = parts[i];
    }
    const bool latin = modifier == QLatin1String("latin") || script == QLatin1String("latn");
    const bool cyrillic = modifier == QLatin1String("cyrillic") || script == QLatin1String("cyrl");

    if (language == QLatin1String("zh")) {
        if (territory == QLatin1String("tw") || territory == QLatin1String("hk") || territory == QLatin1String("mo")
            || script == QLatin1String("hant"))
            return 950;
        return 936;
    }
    if (language == QLatin1String("sr")) {
        // Serbian is written in Cyrillic unless the locale says Latin.
        return latin ? 1250 : 1251;
    }
    if (language == QLatin1String("bs") && cyrillic)
        return 1251;
    if ((language == QLatin1String("az") || language == QLatin1String("uz")) && cyrillic)
        return 1251;
    for (const LocaleRule& rule : kLanguages)
        if (language == QLatin1String(rule.language))
            return rule.codePage;
    return 1252;
}

int CodePage::NarrowCode(char32_t ch) const
{
    if (ch >= 0x10000)
        return 63;
    const std::int16_t code = impl_->narrow[ch];
    return code == kNone ? 63 : code;
}

QByteArray CodePage::ToNarrow(const QString& text, bool* lossy) const
{
    QByteArray out;
    out.reserve(text.size());
    bool lost = false;
    const char16_t* p = reinterpret_cast<const char16_t*>(text.constData());
    const char16_t* end = p + text.size();
    while (p < end) {
        const char16_t u = *p++;
        if (u >= 0xd800 && u < 0xe000) {
            // A pair is one character and becomes one '?'; a lone half becomes '?' as well.
            if (u < 0xdc00 && p < end && *p >= 0xdc00 && *p < 0xe000)
                ++p;
            out.append('?');
            lost = true;
            continue;
        }
        const std::int16_t code = impl_->narrow[u];
        if (code == kNone) {
            out.append('?');
            lost = true;
        } else if (code < 0) {
            const auto value = static_cast<std::uint16_t>(code);
            out.append(char(value >> 8));
            out.append(char(value & 0xff));
        } else {
            out.append(char(code));
        }
    }
    if (lossy)
        *lossy = lost;
    return out;
}

QString CodePage::FromNarrow(const QByteArray& bytes) const
{
    QString out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char b = p[i];
        if (impl_->doubleByte && impl_->leadByte[b] && i + 1 < n) {
            const char16_t ch = impl_->doubleChar[std::uint16_t(b << 8 | p[i + 1])];
            if (ch != 0) {
                out.append(QChar(ch));
                ++i;
                continue;
            }
        }
        out.append(QChar(impl_->byteChar[b]));
    }
    return out;
}

bool CodePage::CanCarry(const QString& text) const
{
    for (const QChar c : text) {
        if (impl_->narrow[c.unicode()] == kNone)
            return false;
    }
    return true;
}

QChar CodePage::CharFromCode(int code) const
{
    if (code < 0 || code > 255)
        return QChar(u'?');
    return QChar(impl_->byteChar[code]);
}

int CodePage::CodeFromChar(QChar ch) const
{
    return impl_->single[ch.unicode()];
}

} // namespace quillfern
