#include "filelist/DropIntake.h"

// Placeholder until drop intake lands.
void ListView1_OLEDragOver(const QMimeData*, int*) {}
void ListView1_OLEDragDrop(FormContext&, const QStringList&) {}
