#pragma once

// Driving the real main window's file list with real input events, for the editing tests.

#include "core/naming/CaseRules.h"
#include "core/naming/Preview.h"
#include "ui/ListView.h"
#include "window/MainWindow.h"
#include "support/WindowFixture.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QMouseEvent>
#include <QPoint>
#include <QScrollBar>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <ostream>

// Readable failure output for the texts the tests compare.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& texts, std::ostream* os)
{
    *os << '{';
    for (qsizetype i = 0; i < texts.size(); ++i)
        *os << (i ? ", " : " ") << '"' << texts[i].toStdString() << '"';
    *os << " }";
}

namespace editing {

inline void Settle()
{
    QCoreApplication::processEvents();
}

inline void ShowWindow(MainWindow& form)
{
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    Settle();
}

// Appends entries the way an intake action does, refreshing the preview afterwards.
inline void Fill(MainWindow& form, const QStringList& paths)
{
    for (const QString& p : paths)
        form.Files().Add(p);
    RefreshPreview(form);
    Settle();
}

// Appends an entry behind the preview's back, so a later refresh shows as a new preview row.
inline void MakePreviewStale(MainWindow& form, const QString& path)
{
    form.Files().Add(path);
    Settle();
}

inline QStringList PreviewRows(MainWindow& form)
{
    return form.Preview().Texts();
}

// Preview row i must be entry i under the selected case option.
inline void ExpectPreviewInStep(MainWindow& form)
{
    const QStringList entries = form.Files().Texts();
    const QStringList rows = PreviewRows(form);
    const auto mode = CaseModeFromOption(form.CaseOptionText());
    ASSERT_TRUE(mode.has_value()) << form.CaseOptionText().toStdString();
    ASSERT_EQ(rows.size(), entries.size());
    for (int i = 0; i < entries.size(); ++i)
        EXPECT_EQ(rows[i], ConvertPath(entries[i], *mode)) << "row " << i + 1;
}

inline QWidget* Surface(MainWindow& form)
{
    return form.FileView().viewport();
}

// Where entry `index` (1-based) is drawn, in the list's viewport coordinates.
inline QRect RowRect(MainWindow& form, int index)
{
    ListView& list = form.FileView();
    Settle();
    return list.visualRect(list.model()->index(index - 1, 0));
}

inline QPoint RowPoint(MainWindow& form, int index)
{
    const QRect r = RowRect(form, index);
    return QPoint(qMin(r.left() + 40, r.center().x()), r.center().y());
}

// A point of the list below its last entry.
inline QPoint EmptyAreaPoint(MainWindow& form)
{
    const QWidget* surface = Surface(form);
    return QPoint(40, surface->height() - 3);
}

inline bool RowFullyVisible(MainWindow& form, int index)
{
    return Surface(form)->rect().contains(RowRect(form, index));
}

inline void Press(MainWindow& form, QPoint at)
{
    QTest::mousePress(Surface(form), Qt::LeftButton, Qt::NoModifier, at);
    Settle();
}

inline void Release(MainWindow& form, QPoint at)
{
    QTest::mouseRelease(Surface(form), Qt::LeftButton, Qt::NoModifier, at);
    Settle();
}

// A pointer move; QTest's own move carries no buttons, so the event is built here.
inline void MoveTo(MainWindow& form, QPoint at, Qt::MouseButtons held = Qt::LeftButton)
{
    QWidget* surface = Surface(form);
    QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(surface->mapToGlobal(at)), Qt::NoButton, held,
        Qt::NoModifier);
    QApplication::sendEvent(surface, &move);
    Settle();
}

inline void DoubleClick(MainWindow& form, QPoint at)
{
    QTest::mouseDClick(Surface(form), Qt::LeftButton, Qt::NoModifier, at);
    Settle();
}

inline void Key(MainWindow& form, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(&form.FileView(), key, modifiers);
    Settle();
}

// The real window, loaded and shown, with the start-up's boxes forgotten.
class ShownFormTest : public WindowTest {
protected:
    void SetUp() override
    {
        MakeForm();
        ShowWindow(*form);
        doubles.dialogs.Clear();
    }

    QStringList Entries() { return form->Files().Texts(); }
};

} // namespace editing
