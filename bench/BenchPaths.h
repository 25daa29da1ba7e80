#pragma once

// Realistic file paths for the list benchmarks: a few hundred folders, names with spaces,
// digits, mixed case and extensions, about 60 characters each. Deterministic.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace benchpaths {

class Lcg {
public:
    explicit Lcg(std::uint64_t seed) : s_(seed) {}
    std::uint32_t Next()
    {
        s_ = s_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(s_ >> 33);
    }
    template <class T>
    const T& Pick(const std::vector<T>& v) { return v[Next() % v.size()]; }

private:
    std::uint64_t s_;
};

inline std::vector<QString> Folders(int count = 300)
{
    const std::vector<QString> roots = {"/home/alice/Documents", "/home/bob/Pictures", "/srv/share/Projects",
        "/mnt/Backup 2023", "/home/alice/Music/Albums"};
    const std::vector<QString> parts = {"Invoices", "Holiday Photos", "Client ACME", "drafts", "Q3 Reports",
        "old stuff", "Scans", "Archive", "Meeting Notes", "tmp"};
    Lcg rng(7);
    std::vector<QString> folders;
    folders.reserve(count);
    for (int i = 0; i < count; ++i)
        folders.push_back(QStringLiteral("%1/%2 %3").arg(rng.Pick(roots), rng.Pick(parts)).arg(i));
    return folders;
}

// Full paths (~60 characters, host separator), one at a time, so a caller need not hold them.
class PathSource {
public:
    PathSource() : folders_(Folders()), rng_(42) {}
    QString Next()
    {
        static const std::vector<QString> words = {"report", "IMG", "Final", "copy of", "Budget", "summary",
            "DSC", "notes FROM meeting", "the Quick brown", "scan"};
        static const std::vector<QString> exts = {".txt", ".JPG", ".docx", ".Pdf", ".mp3", ".tar.gz", ".CSV"};
        return QStringLiteral("%1/%2 %3 v%4%5")
            .arg(rng_.Pick(folders_), rng_.Pick(words), rng_.Pick(words))
            .arg(rng_.Next() % 100000)
            .arg(rng_.Pick(exts));
    }

private:
    std::vector<QString> folders_;
    Lcg rng_;
};

inline std::vector<QString> Paths(int n)
{
    PathSource source;
    std::vector<QString> paths;
    paths.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        paths.push_back(source.Next());
    return paths;
}

} // namespace benchpaths
