#pragma once

#include <QString>

namespace quillfern {

// Where each procedure reports from: the error box's location line. Users quote these in support
// requests, so they keep the procedure names the program has always reported, whatever the code
// calls the procedures now. Every location text of the program is in this table; the code below
// the window is handed the one it reports from.
namespace ErrorLocation {
// The location line of a procedure of the main window.
inline QString OfWindow(QLatin1String procedure)
{
    return QStringLiteral("in Brackwen2021/08/31.Form1.") + procedure + u' ';
}

inline const QString StartUp = OfWindow(QLatin1String("Form_Load"));
inline const QString LoadSamples = OfWindow(QLatin1String("PushButton1_Click"));
inline const QString ClearList = OfWindow(QLatin1String("PushButton2_Click"));
inline const QString AddFolder = OfWindow(QLatin1String("PushButton5_Click"));
inline const QString AddFiles = OfWindow(QLatin1String("PushButton6_Click"));
// Start Changing. Steps of the run (core/run/RunSteps.h): 110 count the entries and start the
// journal (one that cannot be started leaves the run unjournalled), 112 read an entry, 114 read
// its preview row, 116 rename it (also a journal that cannot be written further: that entry is
// renamed all the same), 120 end the journal.
inline const QString StartChanging = OfWindow(QLatin1String("PushButton8_Click"));
// Undo Last Change and Redo Last Change (Ctrl+Z, Ctrl+Shift+Z). Steps: 100 find the change to turn
// back, 102 busy pointer, 104 start its journal, 106 rename one entry back (one box per entry that
// fails or was changed since), 108 end the journal, 110 refresh the lists, 112 default pointer.
inline const QString UndoLastChangeClick = OfWindow(QLatin1String("UndoLastChange_Click"));
inline const QString RedoLastChangeClick = OfWindow(QLatin1String("RedoLastChange_Click"));
// Handlers without a trap of their own: a failure reports at line 100 of these.
inline const QString ChooseCase = OfWindow(QLatin1String("Combo1_Click"));
inline const QString RemoveOnDoubleClick = OfWindow(QLatin1String("ListView1_DblClick"));
inline const QString RemoveOnKey = OfWindow(QLatin1String("ListView1_KeyDown"));
inline const QString BeginReorder = OfWindow(QLatin1String("ListView1_MouseDown"));
inline const QString PickUpRow = OfWindow(QLatin1String("ListView1_ItemClick"));
inline const QString MoveCarriedRow = OfWindow(QLatin1String("ListView1_MouseMove"));
inline const QString EndReorder = OfWindow(QLatin1String("ListView1_MouseUp"));
inline const QString Drop = OfWindow(QLatin1String("ListView1_OLEDragDrop"));
// The folder scan (of Add All File(s) In Folder, a dropped folder, the command line's
// --recursive) belongs to a module of its own.
inline const QString FolderScan = QStringLiteral("in CorvanyTitle2021/08/31.AddFolder.GetSubDirectories2016 ");
} // namespace ErrorLocation

} // namespace quillfern
