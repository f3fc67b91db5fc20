#pragma once
// A one-question dialog that asks for a block of text.

#include <QString>

#include <optional>

class QWidget;

namespace dialogs {

// The whole text after OK, possibly empty; nothing after Cancel or closing. Callers that treat an
// empty text as a cancel check for it themselves.
std::optional<QString> ask_multiline(QWidget* parent, const QString& title, const QString& label,
                                     const QString& text = {});

} // namespace dialogs
