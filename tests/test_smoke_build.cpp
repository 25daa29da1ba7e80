#include "platform/ListView.h"
#include "shell/window/Form1.h"
#include "support/Fixtures.h"

#include <QComboBox>

class WindowBasics : public FormTest {};

TEST_F(WindowBasics, LoadsWithTheFirstCaseOption)
{
    Form1& f = MakeForm();
    EXPECT_EQ(f.Combo1().currentText(), QStringLiteral("Change case in file name(s) to UPPER CASE"));
}
