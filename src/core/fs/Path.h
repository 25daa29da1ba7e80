#pragma once

#include <QByteArray>
#include <QString>

#include <utility>

namespace quillfern {

// A path as the lists and the user spell it, and the host bytes it names, made once on first
// use: a path that several calls look at (an intake's checks, a rename's lookups) is converted a
// single time. Any QString converts to a Path, so callers holding text need no ceremony; a caller
// that asks several things of one path makes one Path and passes it each time.
// The bytes are kept in the value; a Path is not shared between threads.
class Path {
public:
    Path() = default;
    Path(const QString& text) : text_(text) {} // NOLINT(google-explicit-constructor)
    Path(QString&& text) : text_(std::move(text)) {} // NOLINT(google-explicit-constructor)

    const QString& Text() const noexcept { return text_; }
    bool IsEmpty() const noexcept { return text_.isEmpty(); }

    // The host bytes, with doubled separators and trailing ones (but a lone "/") removed.
    const QByteArray& Host() const
    {
        if (!converted_)
            Convert();
        return host_;
    }
    // Whether no character of the text is '?' or NUL: the narrow form's stand-in for a character
    // it cannot carry, and a character no host path holds.
    bool MayName() const
    {
        if (!converted_)
            Convert();
        return mayName_;
    }
    bool IsAscii() const
    {
        if (!converted_)
            Convert();
        return ascii_;
    }

private:
    void Convert() const;

    QString text_;
    mutable QByteArray host_;
    mutable bool converted_ = false;
    mutable bool mayName_ = true;
    mutable bool ascii_ = true;
};

} // namespace quillfern
