#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace quillfern {

// The narrow (Windows ANSI) code page through which every file-system query passes.
// Built on iconv; the code page is the one that matches the user's locale, 1252 when none does.
class CodePage {
public:
    // The code page of the current locale (LC_ALL, LC_CTYPE, LANG), chosen once.
    static const CodePage& Host();
    // A Windows code page by number (1250, 1251, 1252, ..., 932, 936, 949, 950).
    static const CodePage& Windows(int number);
    // The Windows code page that matches a locale name such as "de_DE.UTF-8"; 1252 when none does.
    static int NumberForLocale(const QString& localeName);

    ~CodePage();
    CodePage(const CodePage&) = delete;
    CodePage& operator=(const CodePage&) = delete;

    int number() const noexcept { return number_; }

    // The character's code as a signed 16-bit value: 0..255 for a single byte, a negative
    // value for a double-byte character, 63 ('?') for a character the code page lacks.
    int NarrowCode(char32_t ch) const;

    // The text in narrow form; every character the code page cannot carry becomes '?'.
    QByteArray ToNarrow(const QString& text, bool* lossy = nullptr) const;
    QString FromNarrow(const QByteArray& bytes) const;
    // True when every character survives the narrow form unchanged.
    bool CanCarry(const QString& text) const;

    // Single-byte codes 1..255 and back; distinct for every code (bytes the code page leaves
    // undefined map to the C1 control of the same value), so texts of these codes round-trip.
    QChar CharFromCode(int code) const;
    // The single-byte code of a character, or -1 when it has none.
    int CodeFromChar(QChar ch) const;

private:
    explicit CodePage(int number);
    struct Impl;
    int number_;
    std::unique_ptr<Impl> impl_;
};

} // namespace quillfern
