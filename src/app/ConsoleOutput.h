#pragma once

#include "core/run/RenameRun.h"

#include <QString>

#include <cstdio>

namespace quillfern {

// Writes text to a stream as UTF-8.
void Print(std::FILE* stream, const QString& text);

// "old → new" and its line end, as every rename is printed.
QString RenameLine(const QString& path, const QString& newPath);

// Each rename made goes to the output stream as a dry run shows it; each failure to the error
// stream with its path. Used by runs and by undo and redo alike.
class PrintRenames final : public RenameObserver {
public:
    PrintRenames(std::FILE* out, std::FILE* err) : out_(out), err_(err) {}
    void Starting(int, int) override { told_ = false; }
    void Renamed(const QString& path, const QString& newPath) override;
    void Unchanged(const QString&) override { told_ = true; }
    void Failed(const QString& path, const QString& newPath, const QString& description) override;
    // The current entry's outcome is printed: a failure reported now is not the entry's own.
    bool Told() const { return told_; }

private:
    std::FILE* out_;
    std::FILE* err_;
    bool told_ = false;
};

} // namespace quillfern
