#pragma once

#include <QStringList>

class FormContext;
class QMimeData;

// A drag hovers over the file list: anything but a file list is refused (effect 0).
void ListView1_OLEDragOver(const QMimeData* data, int* effect);

// Files and folders dropped on the file list: files appended as dropped, folders scanned.
void ListView1_OLEDragDrop(FormContext& form, const QStringList& paths);
