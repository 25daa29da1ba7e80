#include "case/RenameRun.h"

// Placeholder until the rename run lands.
void PushButton8_Click(FormContext&) {}
