#include "case/Preview.h"

#include "platform/FormContext.h"

// Placeholder until the refresh lands.
void RefreshPreview(const ListView&, ListView&, const QString&) {}
void RefreshPreview(FormContext&) {}
void Combo1_Click(FormContext& form) { RefreshPreview(form); }
