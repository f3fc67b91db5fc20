#pragma once
// The colour type shared by settings, dialogs and operations: red, green and blue from 0 to 1,
// or none for "no colour" (a transparent fill, no border).

#include <QMetaType>

#include <optional>

struct Rgb {
    double r = 0;
    double g = 0;
    double b = 0;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const Rgb& o) const { return !(*this == o); }
};

using Color = std::optional<Rgb>;

Q_DECLARE_METATYPE(Color)
