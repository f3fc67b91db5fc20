#pragma once
// Embedded files between the document and the disk: naming new entries, reading files in,
// writing an entry out under a name that cannot leave the chosen folder.

#include "mupdf/handles.h"

#include <QString>
#include <QStringList>

namespace operations {

// The entry names for files added to a document whose entries are `taken`, in the order of
// `paths`: the file's base name, or while that is taken "1_name", "2_name" … Names given to
// earlier paths count as taken.
QStringList attachment_entry_names(QStringList taken, const QStringList& paths);

// Reads every file and embeds it under its entry name, with its base name as the file name.
// Throws UserError when a file cannot be read (files before it are then already embedded).
void attach_files(pdf_document* doc, const QStringList& paths);

// A name a document gives a file, made fit to propose in a folder: path parts stripped (both
// separators, drive letters), and "ek" instead of a name that is empty, "." or "..", holds a
// control character, or is a device name of Windows (CON, NUL, COM1 … with any extension).
// Characters Windows refuses in names become "_"; trailing dots and spaces go.
QString safe_file_name(const QString& name);

// The size as the panel shows it: kilobytes with one decimal and a point, "12.3 KB".
QString kilobytes_text(qint64 bytes);

// Writes the bytes of entry `name` to `target`, replacing what is there: a link there is
// replaced, not followed, and the written file is never executable. Throws UserError or
// mupdf::Error.
void extract_attachment(pdf_document* doc, const QString& name, const QString& target);

} // namespace operations
