#pragma once

#include <QString>

class Form1;
struct Services;

inline const QString ProductName = QStringLiteral("Quillfern");
inline const QString HandCursorFileName = QStringLiteral("/HAND-M.CUR");

// The whole start-up, run when the main window loads.
void RunFormLoad(Form1& form);

// The application title from the product name.
void SetAppTitle();
// About one start in a hundred, opens the home page.
void VisitHomePage(Services& services);
