/*
 * Gives narrow-path file access tied to a code page. Host returns one process-wide instance bound
 * to the host code page. As written, Resolve returns the path unchanged; Dir and SubFolderNames
 * return empty lists; GetAttr, FileDateTime and Rename throw FileNotFound; and OpenExisting
 * returns false.
 */
#include "platform/NarrowFs.h"

#include "platform/CodePage.h"
#include "platform/PlatformError.h"

// Placeholder until the real implementation lands.
struct NarrowFs::Impl { const CodePage* cp; };
// A function-local static, built on the first call and shared by every later caller.
NarrowFs& NarrowFs::Host() { static NarrowFs fs(CodePage::Host()); return fs; }
NarrowFs::NarrowFs(const CodePage& cp) : impl_(new Impl{&cp}) {}
NarrowFs::~NarrowFs() = default;
// Dereferences the pointer stored at construction, so the CodePage given to the constructor must
// outlive this object.
const CodePage& NarrowFs::codePage() const noexcept { return *impl_->cp; }
QString NarrowFs::Resolve(const QString& path) { return path; }
int NarrowFs::GetAttr(const QString&) { throw PlatformError(ErrNo::FileNotFound, "pending"); }
bool NarrowFs::OpenExisting(const QString&) noexcept { return false; }
QDateTime NarrowFs::FileDateTime(const QString&) { throw PlatformError(ErrNo::FileNotFound, "pending"); }
QStringList NarrowFs::Dir(const QString&, const QString&, int) { return {}; }
QStringList NarrowFs::SubFolderNames(const QString&) { return {}; }
// Only the exact string "/" counts; "" and "//" do not.
bool NarrowFs::IsRootFolder(const QString& f) { return f == QLatin1String("/"); }
void NarrowFs::Rename(const QString&, const QString&) { throw PlatformError(ErrNo::FileNotFound, "pending"); }
