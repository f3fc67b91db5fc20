#pragma once
// The one record of current drawing and text settings, shared by every tab of the window.

#include "color.h"
#include "operations/text_insert.h"

#include <QObject>
#include <QString>

#include <optional>
#include <vector>

struct Stamp {
    QString text; // "\n" breaks lines; "{date}" and "{author}" are filled in when placed
    Rgb color;
};

extern const std::vector<Stamp> STAMPS;

class ToolSettings : public QObject {
    Q_OBJECT
public:
    // When the text tools' family is chosen from the font catalogue: at once, or by the owner
    // once the catalogue is at hand (the window's start does not wait for the font folders to
    // be listed); until then it is PROVISIONAL_FAMILY.
    enum class FontDefault { NOW, LATER };
    inline static const QString PROVISIONAL_FAMILY = QStringLiteral("Arial");

    explicit ToolSettings(QObject* parent = nullptr, FontDefault when = FontDefault::NOW);

    // The family text tools start with: Arial when available, else the first available one.
    static QString default_family(const QStringList& available);

    // Writers assign the fields directly; only the view calls this, after adding text, so that
    // the toolbar's text widgets follow. ("emit" itself is a Qt keyword.)
    void emit_changed() { emit changed(); }

    Color stroke = Rgb{0.86, 0.1, 0.1};
    Color fill;
    double width = 1.5;
    double opacity = 1.0;
    QString font_family;
    double font_size = 12.0;
    Color text_color = Rgb{0, 0, 0};
    bool bold = false;
    bool italic = false;
    operations::TextAlign text_align = operations::TextAlign::LEFT;
    Color highlight = Rgb{1.0, 0.92, 0.2};
    QString stamp;
    Color stamp_color;
    std::optional<QString> image_path;
    std::optional<QString> signature_path;
    QString author;
    Color redact_fill = Rgb{0, 0, 0};

signals:
    void changed();
};

// The login name: USERNAME where set (Windows), else the name the system gives (USER).
QString login_name();
