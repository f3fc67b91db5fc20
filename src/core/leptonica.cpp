/*
 * Converts images in memory through a Leptonica library that is opened at run time instead of
 * being linked. Each public function first asks for a shared table of entry points; the first call
 * that succeeds fills it, and a failed load leaves as an exception before any image is touched.
 * Pixel data then passes through a PIX, and the encoded bytes Leptonica allocates are copied into
 * a QByteArray, so no caller ever holds memory of the library's.
 */
#include "leptonica.h"

#include "errors.h"
#include "runtime_library.h"


#include <leptonica/allheaders.h>

#include <mutex>
#include <new>

namespace leptonica {

namespace {

// The entry points used, typed after Leptonica's own declarations.
struct Api {
    decltype(&setMsgSeverity) set_msg_severity = nullptr;
    decltype(&pixReadHeaderMem) read_header_mem = nullptr;
    decltype(&pixReadMem) read_mem = nullptr;
    decltype(&pixWriteMem) write_mem = nullptr;
    decltype(&pixCreate) create = nullptr;
    decltype(&pixGetData) get_data = nullptr;
    decltype(&pixGetWpl) get_wpl = nullptr;
    decltype(&pixDestroy) destroy = nullptr;
    decltype(&lept_free) free = nullptr;
};

// Loaded once and kept; a failed attempt is tried again on the next call.
const Api& api()
{
    // Held through the whole load, so threads arriving together wait for one attempt. The
    // reference returned outlives the lock, which works because the table is not written again
    // once `ready` is set.
    static std::mutex lock;
    static Api loaded;
    static bool ready = false;
    const std::lock_guard<std::mutex> guard(lock);
    if (ready)
        return loaded;
    using runtime_library::resolve;
    QStringList problems;
    // Debian's soname first, then the newer name and Windows' builds
    if (QLibrary* library = runtime_library::load_first(
            {{QStringLiteral("lept"), 5}, {QStringLiteral("leptonica"), 6}, {QStringLiteral("leptonica")},
             {QStringLiteral("lept")}},
            problems)) {
        // Filled apart from `loaded`, so that a library lacking one symbol leaves no half-filled
        // table behind.
        Api found;
        const bool complete = resolve(*library, "setMsgSeverity", found.set_msg_severity) &&
            resolve(*library, "pixReadHeaderMem", found.read_header_mem) &&
            resolve(*library, "pixReadMem", found.read_mem) && resolve(*library, "pixWriteMem", found.write_mem) &&
            resolve(*library, "pixCreate", found.create) && resolve(*library, "pixGetData", found.get_data) &&
            resolve(*library, "pixGetWpl", found.get_wpl) && resolve(*library, "pixDestroy", found.destroy) &&
            resolve(*library, "lept_free", found.free);
        if (complete) {
            // Its messages would go to standard error for every unreadable image.
            found.set_msg_severity(L_SEVERITY_NONE);
            loaded = found;
            ready = true;
            return loaded;
        }
        problems << QStringLiteral("%1: entry points missing").arg(library->fileName());
    }
    qWarning("leptonica: not loaded: %s", qPrintable(problems.join(QStringLiteral("; "))));
    throw UserError(QStringLiteral("Görsel kütüphanesi (Leptonica) yüklenemedi; bu görsel biçimi açılamıyor. "
                                   "liblept5 paketini kurun."));
}

// Takes ownership of `data`: the bytes are copied, then the buffer goes back through Leptonica's
// own free, since on Windows the library may use another C runtime heap than this program.
QByteArray take(const Api& lept, l_uint8* data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    lept.free(data);
    return bytes;
}

} // namespace

std::optional<ImageHeader> read_header(const QByteArray& bytes)
{
    const Api& lept = api();
    l_int32 format = 0, w = 0, h = 0, bps = 0, spp = 0, cmap = 0;
    if (lept.read_header_mem(reinterpret_cast<const l_uint8*>(bytes.constData()), size_t(bytes.size()), &format, &w,
                             &h, &bps, &spp, &cmap) != 0)
        return std::nullopt;
    return ImageHeader{w, h};
}

QByteArray to_png(const QByteArray& bytes)
{
    const Api& lept = api();
    PIX* pix = lept.read_mem(reinterpret_cast<const l_uint8*>(bytes.constData()), size_t(bytes.size()));
    if (!pix)
        return {};
    l_uint8* data = nullptr;
    size_t size = 0;
    // Despite the type's name, 0 means success and 1 failure.
    const l_ok failed = lept.write_mem(&data, &size, pix, IFF_PNG);
    lept.destroy(&pix);
    if (failed || !data)
        return {};
    return take(lept, data, size);
}

QByteArray rgb_to_tiff(const unsigned char* samples, int width, int height, int stride)
{
    const Api& lept = api();
    PIX* image = lept.create(width, height, 32);
    if (!image)
        throw std::bad_alloc();
    l_uint32* data = lept.get_data(image);
    // Counted in 32-bit words, not bytes, so it can be added straight to the `l_uint32` pointer
    // below.
    const int wpl = lept.get_wpl(image);
    for (int y = 0; y < height; ++y) {
        // `stride` is in bytes and may exceed 3 * width: with width 3 and stride 12, row 1 starts
        // at byte 12 and its last 3 bytes are skipped.
        const unsigned char* row = samples + size_t(y) * size_t(stride);
        // A pixel of 255, 128, 0 is stored as 0xFF800000; the low byte stays 0.
        l_uint32* line = data + size_t(y) * size_t(wpl);
        // Leptonica's 32-bit pixels: red in the top byte, then green and blue
        for (int x = 0; x < width; ++x)
            line[x] = (l_uint32(row[3 * x]) << 24) | (l_uint32(row[3 * x + 1]) << 16) | (l_uint32(row[3 * x + 2]) << 8);
    }
    l_uint8* encoded = nullptr;
    size_t size = 0;
    const int failed = lept.write_mem(&encoded, &size, image, IFF_TIFF_ZIP);
    lept.destroy(&image);
    if (failed || !encoded)
        return {};
    return take(lept, encoded, size);
}

} // namespace leptonica
