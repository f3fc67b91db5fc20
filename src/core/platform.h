#pragma once
// The few calls that differ between Windows and the other desktops.

#include <QString>

namespace platform {

// Groups the program's windows under one taskbar entry on Windows; nothing elsewhere. Failures
// are ignored: the default grouping applies.
void set_app_user_model_id(const QString& id);

// Makes `path` a folder that only its owner may enter: missing parents are created as usual,
// the folder itself owner-only, and an existing one with wider access is tightened. For
// folders holding personal data such as signatures. False when the folder cannot be made or
// its access cannot be narrowed.
bool make_private_folder(const QString& path);

// Lets only the owner read and write the file at `path`. False on failure.
bool make_private_file(const QString& path);

} // namespace platform
