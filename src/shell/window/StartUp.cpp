#include "shell/window/StartUp.h"

#include "case/CaseRules.h"
#include "platform/ListView.h"
#include "shell/window/Form1.h"

#include <QComboBox>

// Placeholder start-up until the full sequence lands.
void RunFormLoad(Form1& form)
{
    form.setWindowTitle(ProductName);
    form.ListView1().AddColumnHeader(QStringLiteral("File(s)"));
    form.ListView2().AddColumnHeader(QStringLiteral("Preview"));
    for (const QString& t : CaseOptionTexts)
        form.Combo1().addItem(t);
    form.Combo1().setCurrentIndex(0);
}
void SetAppTitle() {}
void VisitHomePage(Services&) {}
