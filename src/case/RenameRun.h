#pragma once

class FormContext;

// "Start Changing": renames every listed file to its preview row's path.
void PushButton8_Click(FormContext& form);
