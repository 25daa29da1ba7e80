#pragma once

namespace quillfern {

struct ActionContext;

// A double click on the file list, or Delete pressed on it (a Qt::Key): the selected entry
// leaves the list.
void RemoveOnDoubleClick(ActionContext& context);
void RemoveOnKey(ActionContext& context, int key);
// "Clear List".
void ClearList(ActionContext& context);

} // namespace quillfern
