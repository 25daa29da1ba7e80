#include "shell/Appearance.h"

#include "platform/FormContext.h"

// Placeholder until the skin engine lands.
void SkinFramework::LoadSkin(const QString&, const QString&) {}
void SkinFramework::ApplyWindow(quintptr) {}
void ApplySkin(FormContext&, SkinFramework&) {}
void ButtonHoverRule(FormContext& form) { if (!form.IsBusy()) form.SetMousePointer(Pointer::Custom); }
void ResetHoverRule(FormContext& form) { if (!form.IsBusy()) form.SetMousePointer(Pointer::Default); }
