#pragma once

namespace quillfern {

struct ActionContext;

// Screen heights (pixels from the top of the screen) outside which a reorder scrolls the list.
inline constexpr int AutoScrollTop = 305;
inline constexpr int AutoScrollBottom = 364;

// State of the reorder gesture, kept by the main window for its whole life.
struct GestureState {
    bool ListDragActive = false;
    int DraggedItem = 0; // position of the row holding the carried path; 0 for none
    int HoverItem = 0;   // position of the row under the pointer during one move; 0 for none
};

// The reorder gesture on the file list: press on a row, move over others (the carried path
// trades places with each row it passes), release.
void BeginReorder(ActionContext& context, GestureState& state);
void PickUpRow(ActionContext& context, GestureState& state);
void MoveCarriedRow(ActionContext& context, GestureState& state, int x, int y);
void EndReorder(ActionContext& context, GestureState& state);
// Entries first..last (1-based) left the list: the carried entry is remembered as an entry, so
// it moves up with the rows below a removal, and is forgotten when it goes itself.
void FollowRemovedRows(GestureState& state, int first, int last);

} // namespace quillfern
