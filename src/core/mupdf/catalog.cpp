/*
 * Reads and replaces the entries that hang off the trailer and the catalog, and asks MuPDF for its
 * own description of a document. The MuPDF objects are handled inside guarded blocks, while Qt
 * values are converted outside them, because MuPDF's errors jump out of a block without running
 * C++ destructors. The name and text accessors share one reader and one writer, told apart by a
 * flag.
 */
#include "mupdf/catalog.h"

#include "mupdf/buffers.h"

namespace mupdf {

void replace_info(pdf_document* doc, const std::array<QString, INFO_KEYS.size()>& values)
{
    // Owns the bytes that `text` points into, so it has to outlive the guarded block; a null in
    // `text` marks a value to leave out.
    std::array<QByteArray, INFO_KEYS.size()> utf8;
    std::array<const char*, INFO_KEYS.size()> text{};
    for (size_t i = 0; i < INFO_KEYS.size(); ++i) {
        if (values[i].isEmpty())
            continue;
        utf8[i] = values[i].toUtf8();
        text[i] = utf8[i].constData();
    }
    guarded([&](fz_context* c) {
        pdf_obj* info = pdf_dict_get(c, pdf_trailer(c, doc), PDF_NAME(Info));
        if (pdf_is_dict(c, info)) {
            // Deleting can move the remaining entries, so the loop takes key 0 again until the
            // length is 0.
            while (pdf_dict_len(c, info) > 0)
                pdf_dict_del(c, info, pdf_dict_get_key(c, info, 0));
        } else {
            // Adding an object may start a new xref section with a copy of the trailer, so
            // the trailer is fetched only after the dictionary exists.
            info = pdf_add_new_dict(c, doc, int(INFO_KEYS.size()));
            // The trailer takes over the reference; `info` stays usable below because the trailer
            // now holds it.
            pdf_dict_put_drop(c, pdf_trailer(c, doc), PDF_NAME(Info), info);
        }
        for (size_t i = 0; i < INFO_KEYS.size(); ++i) {
            if (!text[i])
                continue;
            pdf_obj* value = i == INFO_TRAPPED ? pdf_new_name(c, text[i]) : pdf_new_text_string(c, text[i]);
            pdf_dict_puts_drop(c, info, INFO_KEYS[i], value);
        }
    });
}

std::optional<QByteArray> catalog_xmp(pdf_document* doc)
{
    fz_buffer* loaded = nullptr;
    guarded([&](fz_context* c) {
        pdf_obj* metadata = pdf_dict_getp(c, pdf_trailer(c, doc), "Root/Metadata");
        if (pdf_is_stream(c, metadata))
            loaded = pdf_load_stream(c, metadata);
    });
    if (!loaded)
        return std::nullopt;
    // pdf_load_stream gives a reference of our own, which this handle drops once the bytes are
    // copied.
    const Buffer held(loaded);
    return copied_bytes(loaded);
}

void set_catalog_xmp(pdf_document* doc, const QByteArray& packet)
{
    fz_buffer* fresh = nullptr;
    const auto* data = reinterpret_cast<const unsigned char*>(packet.constData());
    const size_t size = size_t(packet.size());
    guarded([&](fz_context* c) { fresh = fz_new_buffer_from_copied_data(c, data, size); });
    const Buffer held(fresh);
    guarded([&](fz_context* c) {
        pdf_obj* metadata = pdf_dict_getp(c, pdf_trailer(c, doc), "Root/Metadata");
        if (pdf_is_stream(c, metadata))
            pdf_update_stream(c, doc, metadata, fresh, 0);
    });
}

namespace {

// A catalog entry that is a name (`as_name`) or a text string, empty when it is neither.
QString catalog_entry(pdf_document* doc, const char* key, bool as_name)
{
    // Points into memory the document owns, so it is copied into a QString before anything can
    // change the entry.
    const char* value = nullptr;
    guarded([&](fz_context* c) {
        pdf_obj* entry = pdf_dict_gets(c, pdf_dict_get(c, pdf_trailer(c, doc), PDF_NAME(Root)), key);
        if (as_name && pdf_is_name(c, entry))
            value = pdf_to_name(c, entry);
        else if (!as_name && pdf_is_string(c, entry))
            value = pdf_to_text_string(c, entry);
    });
    return value ? QString::fromUtf8(value) : QString();
}

void set_catalog_entry(pdf_document* doc, const char* key, const QByteArray& value, bool as_name)
{
    const char* text = value.constData();
    guarded([&](fz_context* c) {
        pdf_obj* root = pdf_dict_get(c, pdf_trailer(c, doc), PDF_NAME(Root));
        // The new object's reference passes to the catalog, so nothing is left to drop here.
        pdf_dict_puts_drop(c, root, key, as_name ? pdf_new_name(c, text) : pdf_new_text_string(c, text));
    });
}

} // namespace

QString catalog_name(pdf_document* doc, const char* key) { return catalog_entry(doc, key, true); }

void set_catalog_name(pdf_document* doc, const char* key, const QString& name)
{
    set_catalog_entry(doc, key, name.toLatin1(), true);
}

QString catalog_text(pdf_document* doc, const char* key) { return catalog_entry(doc, key, false); }

void set_catalog_text(pdf_document* doc, const char* key, const QString& text)
{
    set_catalog_entry(doc, key, text.toUtf8(), false);
}

std::optional<QString> library_metadata(fz_document* doc, const char* key)
{
    char buffer[256];
    int length = -1;
    guarded([&](fz_context* c) { length = fz_lookup_metadata(c, doc, key, buffer, int(sizeof buffer)); });
    // An unknown key gives -1, and a value that is present but empty gives a buffer starting with
    // the terminator; both count as nothing.
    if (length <= 0 || !buffer[0])
        return std::nullopt;
    return QString::fromUtf8(buffer);
}

} // namespace mupdf
