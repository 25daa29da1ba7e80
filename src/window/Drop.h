#pragma once

#include <QStringList>

class QMimeData;

namespace quillfern {

struct ActionContext;

// A drag hovers over the file list: anything but a file list is refused (effect 0).
void AcceptFileDrag(const QMimeData* data, int* effect);

// Files and folders dropped on the file list: files appended as dropped, folders scanned; then
// the preview is rebuilt.
void DropFiles(ActionContext& context, const QStringList& paths);

} // namespace quillfern
