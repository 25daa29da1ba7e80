#pragma once

#include <QString>

namespace quillfern {

class MainWindow;
struct Services;

inline const QString ProductName = QStringLiteral("Quillfern");
inline const QString HandCursorFileName = QStringLiteral("/HAND-M.CUR");

// The whole start-up, run when the main window loads.
void RunStartUp(MainWindow& window);

// Begins, in the background, what start-up will need and can do before the window exists: the
// user's copy of the samples, and on X11 the window's icon. Start-up waits for each where it
// needs it; FinishStartUp() waits for what is left before the program ends.
void PrepareStartUp(const QString& installFolder);
void FinishStartUp();

// The application title from the product name.
void SetAppTitle();
// The title for a product name: the name without its last word, shortened word by word until
// it is at most 40 characters. A name without a blank is its own title, and so is what remains
// once no blank is left to cut at.
QString AppTitleFor(const QString& productName);

// About one start in a hundred, opens the home page.
void VisitHomePage(Services& services);
// The draw for the home-page visit: 1 to 100 from a value in [0, 1); this one means visit.
inline constexpr int kHomePageDrawWinner = 7;
int HomePageDraw(double random);

} // namespace quillfern
