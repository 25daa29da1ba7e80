/*
 * Every code page behaves as Latin-1 under number 1252: Host is one shared instance, Windows and
 * NumberForLocale ignore their argument, conversions go through Latin-1 and never report loss, and
 * CanCarry accepts any text.
 */
#include "platform/CodePage.h"

// Placeholder until the iconv-backed implementation lands.
struct CodePage::Impl {};
CodePage::CodePage(int number) : number_(number) {}
CodePage::~CodePage() = default;
const CodePage& CodePage::Host() { static CodePage cp(1252); return cp; }
const CodePage& CodePage::Windows(int) { return Host(); }
int CodePage::NumberForLocale(const QString&) { return 1252; }
// Codes above 255 narrow to 63, while CodeFromChar answers -1 for them.
int CodePage::NarrowCode(char32_t ch) const { return ch < 256 ? int(ch) : 63; }
QByteArray CodePage::ToNarrow(const QString& text, bool* lossy) const { if (lossy) *lossy = false; return text.toLatin1(); }
QString CodePage::FromNarrow(const QByteArray& bytes) const { return QString::fromLatin1(bytes); }
bool CodePage::CanCarry(const QString&) const { return true; }
QChar CodePage::CharFromCode(int code) const { return QChar(code); }
int CodePage::CodeFromChar(QChar ch) const { return ch.unicode() < 256 ? ch.unicode() : -1; }
