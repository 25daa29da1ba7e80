/*
 * Handlers that remove one list entry or clear the whole list.
 */
#pragma once

class FormContext;

inline constexpr int KeyDelete = 46;

void ListView1_DblClick(FormContext& form);
void ListView1_KeyDown(FormContext& form, int keyCode, int shift);
// "Clear List".
void PushButton2_Click(FormContext& form);
