/*
 * Runs the main window's start-up in a fixed order: skin, title and icon, an optional hand
 * pointer, an occasional home-page visit, a sample list when no snapshot setting exists, list
 * column headers, then the case options. Each step runs inside the Trap, tagged with a step number
 * under the FormLoad location.
 */
#include "shell/window/StartUp.h"

#include "BuildConfig.h"
#include "case/CaseRules.h"
#include "filelist/Samples.h"
#include "platform/ListView.h"
#include "platform/Services.h"
#include "shell/Appearance.h"
#include "shell/ErrorReporting.h"
#include "shell/Settings.h"
#include "shell/window/Form1.h"

#include <QTime>
#include <QUrl>

#include <cmath>

namespace {

constexpr int MaxTitleLength = 40;
constexpr int ColumnWidthTwips = 7000;
constexpr int LuckyDraw = 7;

} // namespace

void RunFormLoad(Form1& form)
{
    Trap trap(form.services().dialogs, ErrorLocation::FormLoad);

    trap.Do(100, [&] { ApplySkin(form, form.SkinFramework1()); });

    trap.Do(104, [&] { form.setWindowTitle(ProductName); });
    trap.Do(104, [&] { form.setWindowIcon(AppIcon()); });
    trap.Do(104, [&] { SetAppTitle(); });

    const QString handCursor = form.InstallFolder() + HandCursorFileName;
    if (trap.If(106, [&] { return PathExists(handCursor); }))
        trap.Do(108, [&] { form.SetMouseIcon(LoadPointerFile(handCursor)); });

    trap.Do(110, [&] { VisitHomePage(form.services()); });
    // The sample list is saved only while the snapshot setting is still empty.
    if (trap.If(110, [&] { return GetSetting(SettingsKey::Snapshot, QString()).isEmpty(); }))
        trap.Do(110, [&] { SaveSampleList(form); });

    trap.Do(128, [&] { form.ListView1().AddColumnHeader(QStringLiteral("File(s)")); });
    trap.Do(130, [&] { form.ListView1().SetColumnWidthTwips(1, ColumnWidthTwips); });
    trap.Do(132, [&] { form.ListView2().AddColumnHeader(QStringLiteral("Preview")); });
    trap.Do(134, [&] { form.ListView2().SetColumnWidthTwips(1, ColumnWidthTwips); });

    // Each case option gets its own even step number, counting up from 136.
    int step = 136;
    for (const QString& option : CaseOptionTexts) {
        trap.Do(step, [&] { form.Combo1AddItem(option); });
        step += 2;
    }
    // Raises Combo1_Click, which runs the first preview refresh.
    trap.Do(144, [&] { form.SetCombo1ListIndex(0); });
}

QString AppTitleFor(const QString& productName)
{
    QString title = productName;
    // The do-while drops the last word at least once, even from a short title, then keeps trimming
    // while over MaxTitleLength; a title with no blank is returned whole.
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
    // Maps a random value in [0,1) to 1..100; for example 0.065 gives floor(6.5) + 1 = 7, which is
    // LuckyDraw.
    return int(std::floor(random * 100)) + 1;
}

void VisitHomePage(Services& services)
{
    // Seeds with the seconds since midnight, milliseconds kept as the fraction.
    services.random.Randomize(QTime::currentTime().msecsSinceStartOfDay() / 1000.0);
    if (HomePageDraw(services.random.Rnd()) == LuckyDraw)
        services.opener.OpenUrl(QUrl(QString::fromUtf8(BuildConfig::HomePage)));
}
