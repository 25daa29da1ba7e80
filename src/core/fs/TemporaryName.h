#pragma once

#include <QStringView>

namespace quillfern {

// True for a name of the form this program gives a file between the two moves of a case-only
// rename: ".~QF", one to sixteen hexadecimal digits, ".tmp", in any case (some mounts list every
// name in lower case). A file under such a name is the repair's to put right, never a run's.
inline bool IsProgramTemporaryName(QStringView name)
{
    if (name.size() < 9 || name.size() > 24 || !name.startsWith(QLatin1String(".~QF"), Qt::CaseInsensitive)
        || !name.endsWith(QLatin1String(".tmp"), Qt::CaseInsensitive))
        return false;
    for (const QChar c : name.mid(4, name.size() - 8)) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F')))
            return false;
    }
    return true;
}

} // namespace quillfern
