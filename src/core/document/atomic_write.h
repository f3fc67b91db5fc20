#pragma once
// Writing a file so that the target is either its old self or the complete new content.

#include <QByteArray>
#include <QString>

#include <functional>

namespace atomic_write {

// Writes `bytes` to a new temporary file ending in ".pdf" in the target's folder, flushes it
// to disk, lets `verify` inspect it (it throws to refuse), then renames it over the target in
// one step. On any failure the temporary file is removed, the target is untouched and the
// failure propagates. A target that exists but is write-protected is refused.
void write_file(const QString& target, const QByteArray& bytes,
                const std::function<void(const QString& temp_path)>& verify = {});

// Replaces `target` by `source` in one step (an existing target is replaced).
void replace_file(const QString& source, const QString& target);

} // namespace atomic_write
