/*
 * Builds the main window through the shared window fixture and checks that its case option box
 * starts on the upper-case choice.
 */
#include "ui/ListView.h"
#include "window/MainWindow.h"
#include "support/WindowFixture.h"

#include <QComboBox>

class WindowBasics : public WindowTest {};

TEST_F(WindowBasics, LoadsWithTheFirstCaseOption)
{
    MainWindow& f = MakeForm();
    EXPECT_EQ(f.CaseOptions().currentText(), QStringLiteral("Change case in file name(s) to UPPER CASE"));
}
