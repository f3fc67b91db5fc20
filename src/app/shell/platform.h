#pragma once
// The few calls that differ between Windows and the other desktops.

#include <QString>

namespace platform {

// Groups the program's windows under one taskbar entry on Windows; nothing elsewhere. Failures
// are ignored: the default grouping applies.
void set_app_user_model_id(const QString& id);

} // namespace platform
