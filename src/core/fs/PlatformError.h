#pragma once

#include <QString>
#include <exception>
#include <string>

namespace quillfern {

// Error numbers in the numbering the program reports to the user.
namespace ErrNo {
inline constexpr int Overflow = 6;
inline constexpr int BadFileName = 52;
inline constexpr int FileNotFound = 53;
inline constexpr int FileAlreadyExists = 58;
inline constexpr int DiskFull = 61;
inline constexpr int PermissionDenied = 70;
inline constexpr int PathFileAccess = 75;
inline constexpr int PathNotFound = 76;
inline constexpr int IndexOutOfBounds = 35600;
inline constexpr int SelectionTooLarge = 20476;
}

// The one failure type thrown below the handlers; only the trap (and the silent tests) catch it.
class PlatformError : public std::exception {
public:
    PlatformError(int number, QString description);

    // A failure of a system call: the number from errno's meaning, the host's own text.
    static PlatformError FromErrno(int err);

    int number() const noexcept { return number_; }
    const QString& description() const noexcept { return description_; }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    int number_;
    QString description_;
    std::string what_;
};

// The error number an errno value stands for.
int ErrorNumberFromErrno(int err);

} // namespace quillfern
