// The image and signature tools: a picture file placed into the page content, at its natural
// size for a click or fitted into a dragged rectangle. The file is read before the edit starts,
// so that a file that cannot be used leaves no step in the history.

#include "viewer/pdf_view.h"

#include "document/pdf_document.h"
#include "errors.h"
#include "mupdf/image_insert.h"
#include "settings/tool_settings.h"

#include <algorithm>

namespace {

// Shown at 96 pixels per inch, as other programs show a picture at 100 %.
constexpr double POINTS_PER_PIXEL = 0.75;
// The widest a clicked signature gets, and a clicked image as a share of the page's width.
constexpr double SIGNATURE_MAX_WIDTH = 220;
constexpr double IMAGE_MAX_SHARE = 0.6;

const std::optional<QString>& file_of(const ToolSettings* settings, Tool tool)
{
    return tool == Tool::SIGNATURE ? settings->signature_path : settings->image_path;
}

} // namespace

std::optional<QSizeF> PdfView::_image_natural_size(Tool tool, int pno)
{
    const std::optional<QString>& path = file_of(settings_, tool);
    if (!path || path->isEmpty())
        return std::nullopt;
    QSize pixels;
    try {
        pixels = mupdf::load_image_file(*path).pixels;
    } catch (const UserError& e) {
        emit message(e.message());
        return std::nullopt;
    }
    QSizeF size = QSizeF(pixels) * POINTS_PER_PIXEL;
    const double widest =
        tool == Tool::SIGNATURE ? SIGNATURE_MAX_WIDTH : IMAGE_MAX_SHARE * _read_geometry(pno).width;
    if (size.width() > widest)
        size *= widest / size.width();
    return size;
}

void PdfView::_place_image(Tool tool, int pno, QRectF rect)
{
    const std::optional<QString>& path = file_of(settings_, tool);
    if (!path || path->isEmpty())
        return;
    std::optional<mupdf::ImageFile> file;
    try {
        file = mupdf::load_image_file(*path);
    } catch (const UserError& e) {
        emit message(e.message());
        return;
    }
    const bool signature = tool == Tool::SIGNATURE;
    const bool done = model_->edit(signature ? QStringLiteral("İmza ekle") : QStringLiteral("Görsel ekle"),
                                   DocumentChange::on_pages({pno}, ChangeFlag::PAGE_CONTENT),
                                   [&] { mupdf::insert_image(page_obj(pno), *file, rect); });
    if (done && signature)
        emit message(QStringLiteral("İmza eklendi. Taşımak, döndürmek veya boyutlandırmak için G aracını kullanın."));
}
