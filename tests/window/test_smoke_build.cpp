/*
 * Smoke tests that build the main window through the shared WindowTest fixture and pin down the
 * text of each error location. The first test checks that a freshly made form starts on the first
 * case option. The second compares every ErrorLocation constant with the exact string it must
 * equal, one table row per location.
 */
#include "ui/ListView.h"
#include "window/Locations.h"
#include "window/MainWindow.h"
#include "support/WindowFixture.h"

#include <QComboBox>

// An empty subclass, so these tests run with the fixture's set-up and tear-down under their own
// suite name.
class WindowBasics : public WindowTest {};

TEST_F(WindowBasics, LoadsWithTheFirstCaseOption)
{
    // MakeForm returns the window by reference, so the check reads the live combo box rather than
    // a copy.
    MainWindow& f = MakeForm();
    EXPECT_EQ(f.CaseOptions().currentText(), QStringLiteral("Change case in file name(s) to UPPER CASE"));
}

// Users quote these lines in support requests: each stays word for word what it has been.
TEST(ErrorLocations, AreTheLinesUsersQuote)
{
    // Each row pairs a location constant, held by reference, with the exact bytes expected for it;
    // the trailing space belongs to every expected line.
    const struct {
        const QString& location;
        const char* shown;
    } cases[] = {
        {ErrorLocation::StartUp, "in Brackwen2021/08/31.Form1.Form_Load "},
        {ErrorLocation::LoadSamples, "in Brackwen2021/08/31.Form1.PushButton1_Click "},
        {ErrorLocation::ClearList, "in Brackwen2021/08/31.Form1.PushButton2_Click "},
        {ErrorLocation::AddFolder, "in Brackwen2021/08/31.Form1.PushButton5_Click "},
        {ErrorLocation::AddFiles, "in Brackwen2021/08/31.Form1.PushButton6_Click "},
        {ErrorLocation::StartChanging, "in Brackwen2021/08/31.Form1.PushButton8_Click "},
        {ErrorLocation::UndoLastChangeClick, "in Brackwen2021/08/31.Form1.UndoLastChange_Click "},
        {ErrorLocation::RedoLastChangeClick, "in Brackwen2021/08/31.Form1.RedoLastChange_Click "},
        {ErrorLocation::ChooseCase, "in Brackwen2021/08/31.Form1.Combo1_Click "},
        {ErrorLocation::RemoveOnDoubleClick, "in Brackwen2021/08/31.Form1.ListView1_DblClick "},
        {ErrorLocation::RemoveOnKey, "in Brackwen2021/08/31.Form1.ListView1_KeyDown "},
        {ErrorLocation::BeginReorder, "in Brackwen2021/08/31.Form1.ListView1_MouseDown "},
        {ErrorLocation::PickUpRow, "in Brackwen2021/08/31.Form1.ListView1_ItemClick "},
        {ErrorLocation::MoveCarriedRow, "in Brackwen2021/08/31.Form1.ListView1_MouseMove "},
        {ErrorLocation::EndReorder, "in Brackwen2021/08/31.Form1.ListView1_MouseUp "},
        {ErrorLocation::Drop, "in Brackwen2021/08/31.Form1.ListView1_OLEDragDrop "},
        {ErrorLocation::FolderScan, "in CorvanyTitle2021/08/31.AddFolder.GetSubDirectories2016 "},
    };
    // Each constant is compared with its string decoded as UTF-8, so any changed character, the
    // final space included, fails that row alone.
    for (const auto& c : cases)
        EXPECT_EQ(c.location, QString::fromUtf8(c.shown));
}
