#include "window/StartUp.h"

#include "BuildConfig.h"
#include "core/naming/CaseRules.h"
#include "core/ErrorTrap.h"
#include "core/intake/PathChecks.h"
#include "core/intake/SampleList.h"
#include "core/Services.h"
#include "core/Settings.h"
#include "ui/Artwork.h"
#include "ui/ListView.h"
#include "ui/PointerFile.h"
#include "ui/Skin.h"
#include "window/MainWindow.h"


#include <QGuiApplication>
#include <QTime>
#include <QUrl>

#include <cmath>
#include <iterator>

namespace quillfern {

namespace {

constexpr int MaxTitleLength = 40;
constexpr int ColumnWidthTwips = 7000;

// Each case option is added under its own step, two apart; choosing the first comes after the last.
constexpr int kFirstCaseOptionStep = 136;
constexpr int CaseOptionStep(std::size_t k)
{
    return kFirstCaseOptionStep + 2 * int(k);
}
const int kChooseFirstCaseStep = CaseOptionStep(std::size(CaseModes));

} // namespace

void RunStartUp(MainWindow& window)
{
    Trap trap(window.services().dialogs, ErrorLocation::StartUp);

    trap.Do(100, [&] { ApplySkin(&window, window.InstallFolder(), window.Skin()); });

    trap.Do(104, [&] { window.setWindowTitle(ProductName); });
    // A window that already shows the application's icon is not handed it again, which would send
    // the window system every size once more.
    trap.Do(104, [&] {
        if (window.windowIcon().cacheKey() != AppIcon().cacheKey())
            window.setWindowIcon(AppIcon());
    });
    trap.Do(104, [&] { SetAppTitle(); });

    const QString handCursor = window.InstallFolder() + HandCursorFileName;
    if (trap.If(106, [&] { return PathExists(handCursor); }))
        trap.Do(108, [&] { window.SetMouseIcon(LoadPointerFile(handCursor)); });

    trap.Do(110, [&] { VisitHomePage(window.services()); });
    if (trap.If(110, [&] { return window.Settings().Get(SettingsKey::Snapshot, QString()).isEmpty(); }))
        trap.Do(110, [&] { StoreSampleList(window.InstallFolder(), window.Settings()); });

    trap.Do(128, [&] { window.FileView().AddColumnHeader(QStringLiteral("File(s)")); });
    trap.Do(130, [&] { window.FileView().SetColumnWidthTwips(1, ColumnWidthTwips); });
    trap.Do(132, [&] { window.PreviewView().AddColumnHeader(QStringLiteral("Preview")); });
    trap.Do(134, [&] { window.PreviewView().SetColumnWidthTwips(1, ColumnWidthTwips); });

    for (std::size_t k = 0; k < std::size(CaseModes); ++k)
        trap.Do(CaseOptionStep(k), [&] { window.AddCaseOption(CaseModes[k].optionText); });
    // Choosing the first option runs the first preview refresh.
    trap.Do(kChooseFirstCaseStep, [&] { window.SetCaseOptionIndex(0); });
}

void PrepareStartUp(const QString& installFolder)
{
    PrepareSamplesCopy(installFolder);
    // X11 is handed every size of the window's icon when the window is made.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        DrawAppIconAhead();
}

void FinishStartUp()
{
    WaitForSamplesCopy();
    WaitForAppIconAhead();
}

QString AppTitleFor(const QString& productName)
{
    QString title = productName;
    do {
        const qsizetype blank = title.lastIndexOf(u' ');
        if (blank < 0)
            break;
        title.truncate(blank);
    } while (title.size() > MaxTitleLength);
    return title;
}

void SetAppTitle()
{
    SetApplicationTitle(AppTitleFor(ProductName));
}

int HomePageDraw(double random)
{
    return int(std::floor(random * 100)) + 1;
}

void VisitHomePage(Services& services)
{
    services.random.SeedRandom(QTime::currentTime().msecsSinceStartOfDay() / 1000.0);
    if (HomePageDraw(services.random.NextRandom()) == kHomePageDrawWinner)
        services.opener.OpenUrl(QUrl(QString::fromUtf8(BuildConfig::HomePage)));
}

} // namespace quillfern
