#pragma once

#include <QChar>

namespace quillfern {

// Which separator a path uses. Windows paths know drives and the network prefix;
// Posix paths are the same rule with '/'.
enum class PathStyle { Windows, Posix };

constexpr PathStyle HostPathStyle()
{
#ifdef _WIN32
    return PathStyle::Windows;
#else
    return PathStyle::Posix;
#endif
}

constexpr char16_t Separator(PathStyle style)
{
    return style == PathStyle::Windows ? u'\\' : u'/';
}

} // namespace quillfern
