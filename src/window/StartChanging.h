#pragma once

namespace quillfern {

struct ActionContext;

// "Start Changing": renames every listed file to its preview row's path.
void StartChanging(ActionContext& context);

} // namespace quillfern
