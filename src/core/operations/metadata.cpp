/*
 * Reads and writes a document's information entries, language and opening view, and removes hidden
 * data from it. set_metadata rewrites the information dictionary and then passes the same values
 * to the catalog's XMP packet through updated_xmp, which edits the packet or builds a small one
 * instead. sanitize clears the catalog and the pages' annotation lists before it visits the
 * objects by number, because those steps follow references whose targets the visit deletes. MuPDF
 * errors jump past C++ destructors, so strings are prepared outside the guarded bodies and results
 * leave them as raw pointers or numbers.
 */
#include "operations/metadata.h"

#include "errors.h"
#include "mupdf/context.h"
#include "mupdf/document_io.h"
#include "mupdf/handles.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <array>
#include <cstring>
#include <vector>

namespace operations {

using mupdf::guarded;

namespace {

// The PDF keys of info_keys(), in the same order.
constexpr std::array<const char*, 9> PDF_KEYS = {"Title",    "Author",       "Subject", "Keywords", "Creator",
                                                 "Producer", "CreationDate", "ModDate", "Trapped"};
// Index of the trapped entry in PDF_KEYS and info_keys(); it must follow any change to their
// order. The entry is singled out because PDF stores it as a name, not as a text string.
constexpr int TRAPPED = 8;

// Properties are matched by these full namespaces, so a packet may use whatever prefixes it likes.
const QString RDF_NS = QStringLiteral("http://www.w3.org/1999/02/22-rdf-syntax-ns#");
const QString DC_NS = QStringLiteral("http://purl.org/dc/elements/1.1/");
const QString PDF_NS = QStringLiteral("http://ns.adobe.com/pdf/1.3/");
const QString XMP_NS = QStringLiteral("http://ns.adobe.com/xap/1.0/");
const QString XML_NS = QStringLiteral("http://www.w3.org/XML/1998/namespace");
const QString META_NS = QStringLiteral("adobe:ns:meta/");

// How an XMP property holds its text.
enum class Shape { Text, Alternatives, Sequence };

// One property to replace in a packet. An empty value still removes the old property, and nothing
// is written for it.
struct XmpProperty {
    // A reference, so it must be bound to one of the constants above and not to a temporary.
    const QString& ns;
    const char* name;
    Shape shape;
    QString value;
};

// The XMP properties that repeat information entries, filled from `values`.
std::vector<XmpProperty> xmp_properties(const Metadata& values)
{
    // A missing entry counts as empty, so its property is taken out of the packet as well.
    auto text = [&](const char* key) {
        auto it = values.find(QString::fromLatin1(key));
        return it == values.end() ? QString() : it->second;
    };
    // Empty when modDate is missing or unreadable; both date properties are then removed without a
    // successor. The creation date and the trapped entry are not in the list, so what the packet
    // says about them stays.
    const QString modified = xmp_date(text("modDate"));
    return {
        {DC_NS, "title", Shape::Alternatives, text("title")},
        {DC_NS, "creator", Shape::Sequence, text("author")},
        {DC_NS, "description", Shape::Alternatives, text("subject")},
        {PDF_NS, "Keywords", Shape::Text, text("keywords")},
        {XMP_NS, "CreatorTool", Shape::Text, text("creator")},
        {PDF_NS, "Producer", Shape::Text, text("producer")},
        {XMP_NS, "ModifyDate", Shape::Text, modified},
        {XMP_NS, "MetadataDate", Shape::Text, modified},
    };
}

// Namespace and local name must both match: a title in another vocabulary is not touched.
bool is_replaced(const std::vector<XmpProperty>& properties, QStringView ns, QStringView name)
{
    for (const XmpProperty& p : properties)
        if (ns == p.ns && name == QLatin1String(p.name))
            return true;
    return false;
}

// XML 1.0 has no place for most control characters; a title pasted with one must not make the
// packet unreadable.
QString xml_safe(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar ch : text)
        if (ch.unicode() >= 0x20 || ch == QLatin1Char('\t') || ch == QLatin1Char('\n') || ch == QLatin1Char('\r'))
            out += ch;
    return out;
}

// Writes one rdf:Description with the properties that have a value. Alternatives become an rdf:Alt
// with one x-default item, sequences an rdf:Seq with one item, so an author entry naming several
// people stays a single item.
void write_description(QXmlStreamWriter& out, const QString& about, const std::vector<XmpProperty>& properties)
{
    // Declarations made before the start element are attached to it, which gives the properties
    // below their usual prefixes.
    out.writeNamespace(DC_NS, QStringLiteral("dc"));
    out.writeNamespace(PDF_NS, QStringLiteral("pdf"));
    out.writeNamespace(XMP_NS, QStringLiteral("xmp"));
    out.writeStartElement(RDF_NS, QStringLiteral("Description"));
    out.writeAttribute(RDF_NS, QStringLiteral("about"), about);
    for (const XmpProperty& p : properties) {
        const QString value = xml_safe(p.value);
        // Tested after the cleaning, so a value of nothing but control characters or blanks is
        // left out too.
        if (value.trimmed().isEmpty())
            continue;
        const QString name = QString::fromLatin1(p.name);
        if (p.shape == Shape::Text) {
            out.writeTextElement(p.ns, name, value);
            continue;
        }
        out.writeStartElement(p.ns, name);
        out.writeStartElement(RDF_NS, p.shape == Shape::Alternatives ? QStringLiteral("Alt") : QStringLiteral("Seq"));
        out.writeStartElement(RDF_NS, QStringLiteral("li"));
        if (p.shape == Shape::Alternatives)
            out.writeAttribute(XML_NS, QStringLiteral("lang"), QStringLiteral("x-default"));
        out.writeCharacters(value);
        out.writeEndElement();
        out.writeEndElement();
        out.writeEndElement();
    }
    out.writeEndElement();
}

// Copies the packet, leaving out the replaced properties wherever a description states them (as
// elements or as attributes), and adds one description with their new values at the end of the
// RDF. Empty when the packet cannot be read or has no RDF.
QByteArray rewrite_xmp(const QByteArray& xmp, const std::vector<XmpProperty>& properties)
{
    QXmlStreamReader in(xmp);
    QByteArray result;
    QXmlStreamWriter out(&result);
    // Grows and shrinks with the elements that are copied; those skipped never enter it. The top
    // entry tells whether a new element is a direct child of a description, the one place where an
    // element counts as a property.
    std::vector<bool> open_descriptions; // per open element: is it an rdf:Description
    int skipping = 0; // depth inside a left-out property
    bool added = false;
    // The subject named by the first description, reused for the added one, since the descriptions
    // in a packet must speak of the same resource.
    std::optional<QString> about;
    while (!in.atEnd()) {
        const QXmlStreamReader::TokenType token = in.readNext();
        if (in.hasError())
            return {};
        // A title holding Alt and li takes the count from 1 to 3 and back to 0 at its own end tag.
        // That end tag is swallowed here too, so it never reaches the stack, which has no entry
        // for it.
        if (skipping) {
            if (token == QXmlStreamReader::StartElement)
                ++skipping;
            else if (token == QXmlStreamReader::EndElement)
                --skipping;
            continue;
        }
        switch (token) {
        case QXmlStreamReader::StartDocument:
            // The reader reports a document start even without an XML declaration; one is written
            // only if the packet had it.
            if (!in.documentVersion().isEmpty())
                out.writeCurrentToken(in);
            break;
        case QXmlStreamReader::DTD:
            break; // an XMP packet has none; entity declarations have no business here
        case QXmlStreamReader::StartElement: {
            const bool in_description = !open_descriptions.empty() && open_descriptions.back();
            if (in_description && is_replaced(properties, in.namespaceUri(), in.name())) {
                skipping = 1;
                break;
            }
            const bool description = in.namespaceUri() == RDF_NS && in.name() == QLatin1String("Description");
            open_descriptions.push_back(description);
            if (description && !about)
                about = in.attributes().value(RDF_NS, QStringLiteral("about")).toString();
            // declared before the element is opened, so that it keeps the prefixes it had
            for (const QXmlStreamNamespaceDeclaration& d : in.namespaceDeclarations())
                out.writeNamespace(d.namespaceUri().toString(), d.prefix().toString());
            out.writeStartElement(in.namespaceUri().toString(), in.name().toString());
            for (const QXmlStreamAttribute& a : in.attributes())
                if (!description || !is_replaced(properties, a.namespaceUri(), a.name()))
                    out.writeAttribute(a);
            break;
        }
        case QXmlStreamReader::EndElement:
            // The new description goes in before the closing tag is copied, which makes it the
            // last child of the RDF. `added` limits this to the first RDF element that closes.
            if (!added && in.namespaceUri() == RDF_NS && in.name() == QLatin1String("RDF")) {
                write_description(out, about.value_or(QString()), properties);
                added = true;
            }
            if (!open_descriptions.empty())
                open_descriptions.pop_back();
            out.writeCurrentToken(in);
            break;
        default:
            // Text, comments and processing instructions pass through, among them the xpacket
            // markers around the packet.
            out.writeCurrentToken(in);
            break;
        }
    }
    if (in.hasError() || !added)
        return {};
    return result;
}

// A packet with nothing but the given properties, for when the old one yields no usable result.
// Whatever else the old packet stated is lost.
QByteArray minimal_xmp(const std::vector<XmpProperty>& properties)
{
    QByteArray result;
    QXmlStreamWriter out(&result);
    // The begin attribute holds a byte order mark, by which scanning readers can tell the
    // encoding.
    out.writeProcessingInstruction(QStringLiteral("xpacket"), QStringLiteral("begin=\"") + QChar(0xFEFF)
                                                                  + QStringLiteral("\" id=\"W5M0MpCehiHzreSzNTczkc9d\""));
    out.writeNamespace(META_NS, QStringLiteral("x"));
    out.writeStartElement(META_NS, QStringLiteral("xmpmeta"));
    out.writeNamespace(RDF_NS, QStringLiteral("rdf"));
    out.writeStartElement(RDF_NS, QStringLiteral("RDF"));
    write_description(out, QString(), properties);
    out.writeEndElement();
    out.writeEndElement();
    // The w marks the packet as writable in place.
    out.writeProcessingInstruction(QStringLiteral("xpacket"), QStringLiteral("end=\"w\""));
    return result;
}

QByteArray to_bytes(fz_buffer* buf)
{
    unsigned char* data = nullptr;
    const size_t size = fz_buffer_storage(mupdf::ctx(), buf, &data);
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// Brings the catalog's XMP packet, if any, in line with `values`.
void update_catalog_xmp(pdf_document* doc, const Metadata& values)
{
    fz_buffer* loaded = nullptr;
    guarded([&](fz_context* c) {
        pdf_obj* metadata = pdf_dict_getp(c, pdf_trailer(c, doc), "Root/Metadata");
        if (pdf_is_stream(c, metadata))
            loaded = pdf_load_stream(c, metadata);
    });
    // A document without a packet does not get one.
    if (!loaded)
        return;
    // Owns the loaded buffer from here on; to_bytes copies its content, so the rewriting works on
    // separate memory.
    mupdf::Buffer old_packet(loaded);
    const QByteArray packet = updated_xmp(to_bytes(loaded), values);
    fz_buffer* fresh = nullptr;
    const auto* data = reinterpret_cast<const unsigned char*>(packet.constData());
    const size_t size = size_t(packet.size());
    guarded([&](fz_context* c) { fresh = fz_new_buffer_from_copied_data(c, data, size); });
    mupdf::Buffer holder(fresh);
    guarded([&](fz_context* c) {
        pdf_obj* metadata = pdf_dict_getp(c, pdf_trailer(c, doc), "Root/Metadata");
        // written plain, as readers that scan files for XMP packets expect
        pdf_update_stream(c, doc, metadata, fresh, 0);
    });
}

QString catalog_name(pdf_document* doc, const char* key)
{
    const char* name = nullptr;
    guarded([&](fz_context* c) {
        pdf_obj* value = pdf_dict_gets(c, pdf_dict_get(c, pdf_trailer(c, doc), PDF_NAME(Root)), key);
        // An entry of any other type counts as absent and gives an empty string.
        if (pdf_is_name(c, value))
            name = pdf_to_name(c, value);
    });
    return name ? QString::fromUtf8(name) : QString();
}

void set_catalog_name(pdf_document* doc, const char* key, const QString& name, const QStringList& allowed)
{
    // Checked before the document is touched, so a refused name changes nothing. The allowed names
    // are plain ASCII, which makes the Latin-1 conversion below lossless.
    if (!allowed.contains(name))
        throw UserError(QStringLiteral("Geçersiz ad: %1").arg(name));
    const QByteArray latin = name.toLatin1();
    const char* value = latin.constData();
    guarded([&](fz_context* c) {
        pdf_obj* root = pdf_dict_get(c, pdf_trailer(c, doc), PDF_NAME(Root));
        pdf_dict_puts_drop(c, root, key, pdf_new_name(c, value));
    });
}

// ---- removal of hidden data. These run inside guarded bodies: raw pointers and plain values only.

bool is_javascript(fz_context* c, pdf_obj* action)
{
    return pdf_is_dict(c, action) && pdf_name_eq(c, pdf_dict_get(c, action, PDF_NAME(S)), PDF_NAME(JavaScript));
}

// Frees the object behind a reference, if the number lies within the table; direct values and null
// are ignored. The reference itself stays, so a caller that keeps the holder must also delete its
// key.
void delete_if_indirect(fz_context* c, pdf_document* doc, pdf_obj* ref)
{
    if (pdf_is_indirect(c, ref) && pdf_to_num(c, ref) > 0 && pdf_to_num(c, ref) < pdf_xref_len(c, doc))
        pdf_delete_object(c, doc, pdf_to_num(c, ref));
}

// Deletes the objects a value reaches through references: for private data, which nothing
// visible shares. Bounded, since such data may refer back to itself.
void delete_reachable(fz_context* c, pdf_document* doc, pdf_obj* value, int depth)
{
    // Starting from 0, this allows thirteen levels.
    if (depth > 12 || !value)
        return;
    pdf_obj* resolved = pdf_resolve_indirect(c, value);
    if (pdf_is_dict(c, resolved)) {
        for (int i = 0, n = pdf_dict_len(c, resolved); i < n; ++i)
            delete_reachable(c, doc, pdf_dict_get_val(c, resolved, i), depth + 1);
    } else if (pdf_is_array(c, resolved)) {
        for (int i = 0, n = pdf_array_len(c, resolved); i < n; ++i)
            delete_reachable(c, doc, pdf_array_get(c, resolved, i), depth + 1);
    }
    // Children come before their holder, because once the holder is deleted the references in it
    // can no longer be followed.
    delete_if_indirect(c, doc, value);
}

// Takes the JavaScript out of the actions a dictionary holds directly: its action (/A), the
// document's opening action, the actions it chains (/Next) and its trigger events (/AA). Actions
// held by reference are objects of their own, which the walk over all objects deletes.
void strip_scripts(fz_context* c, pdf_obj* dict, int depth)
{
    // Limits how far chains of directly held actions are followed.
    if (depth > 8 || !pdf_is_dict(c, dict))
        return;
    for (const char* key : {"A", "OpenAction", "Next"}) {
        pdf_obj* action = pdf_dict_gets(c, dict, key);
        // The test sees through references, so the key goes even when the script is an object of
        // its own. Actions chained behind a removed script go with it.
        if (is_javascript(c, action)) {
            pdf_dict_dels(c, dict, key);
        } else if (pdf_is_array(c, action) && !strcmp(key, "Next")) {
            // Backwards, because deleting an element moves the later ones down by one.
            for (int i = pdf_array_len(c, action) - 1; i >= 0; --i) {
                if (is_javascript(c, pdf_array_get(c, action, i)))
                    pdf_array_delete(c, action, i);
                else if (!pdf_is_indirect(c, pdf_array_get(c, action, i)))
                    strip_scripts(c, pdf_array_get(c, action, i), depth + 1);
            }
        } else if (pdf_is_dict(c, action) && !pdf_is_indirect(c, action)) {
            strip_scripts(c, action, depth + 1);
        }
    }
    // Trigger events are handled from their holder even when the dictionary is a separate object:
    // its keys are event names, which the lookup above would not find when the walk reaches it.
    pdf_obj* triggers = pdf_dict_get(c, dict, PDF_NAME(AA));
    if (pdf_is_dict(c, triggers)) {
        for (int i = pdf_dict_len(c, triggers) - 1; i >= 0; --i) {
            pdf_obj* action = pdf_dict_get_val(c, triggers, i);
            if (is_javascript(c, action))
                pdf_dict_del(c, triggers, pdf_dict_get_key(c, triggers, i));
            else if (!pdf_is_indirect(c, action))
                strip_scripts(c, action, depth + 1);
        }
        // Do not leave an empty trigger dictionary behind.
        if (pdf_dict_len(c, triggers) == 0)
            pdf_dict_del(c, dict, PDF_NAME(AA));
    }
    // media actions may carry a script beside their own work
    if (pdf_dict_get(c, dict, PDF_NAME(S)) && !is_javascript(c, dict))
        pdf_dict_del(c, dict, PDF_NAME(JS));
}

bool is_attachment_annotation(fz_context* c, pdf_obj* annot)
{
    return pdf_name_eq(c, pdf_dict_get(c, annot, PDF_NAME(Subtype)), PDF_NAME(FileAttachment));
}

// Takes file attachment annotations, and the pop-ups that belong to them, off every page.
void drop_attachment_annotations(fz_context* c, pdf_document* doc)
{
    const int pages = pdf_count_pages(c, doc);
    for (int p = 0; p < pages; ++p) {
        // A page without annotations gives a length of 0, and the loop does nothing.
        pdf_obj* annots = pdf_dict_get(c, pdf_lookup_page_obj(c, doc, p), PDF_NAME(Annots));
        for (int i = pdf_array_len(c, annots) - 1; i >= 0; --i) {
            pdf_obj* annot = pdf_array_get(c, annots, i);
            // A pop-up names its annotation in Parent. That can still be read here, since this
            // pass removes array entries and leaves the objects for clean_object.
            const bool popup_of_attachment = pdf_name_eq(c, pdf_dict_get(c, annot, PDF_NAME(Subtype)), PDF_NAME(Popup))
                && is_attachment_annotation(c, pdf_dict_get(c, annot, PDF_NAME(Parent)));
            if (is_attachment_annotation(c, annot) || popup_of_attachment)
                pdf_array_delete(c, annots, i);
        }
    }
}

// Clears what hangs on the catalog and the trailer: the named scripts and files, the portfolio
// view, the XFA form data and the information entries outside PDF_KEYS. The nine standard entries
// keep their values.
void clean_catalog(fz_context* c, pdf_document* doc)
{
    pdf_obj* root = pdf_dict_get(c, pdf_trailer(c, doc), PDF_NAME(Root));
    // The other name trees, such as named destinations, stay, so links that use them still work.
    pdf_obj* names = pdf_dict_get(c, root, PDF_NAME(Names));
    if (pdf_is_dict(c, names)) {
        pdf_dict_del(c, names, PDF_NAME(JavaScript));
        pdf_dict_del(c, names, PDF_NAME(EmbeddedFiles));
    }
    pdf_dict_del(c, root, PDF_NAME(Collection)); // a portfolio only presents embedded files
    pdf_obj* form = pdf_dict_get(c, root, PDF_NAME(AcroForm));
    if (pdf_is_dict(c, form)) {
        // XFA carries the form's scripts and data packets; the fields themselves stay
        delete_reachable(c, doc, pdf_dict_get(c, form, PDF_NAME(XFA)), 0);
        pdf_dict_del(c, form, PDF_NAME(XFA));
    }
    pdf_obj* info = pdf_dict_get(c, pdf_trailer(c, doc), PDF_NAME(Info));
    // Backwards, so that a deletion does not shift the entries still to be tested.
    for (int i = pdf_dict_len(c, info) - 1; i >= 0; --i) {
        const char* key = pdf_to_name(c, pdf_dict_get_key(c, info, i));
        bool kept = false;
        for (const char* k : PDF_KEYS)
            kept = kept || !strcmp(k, key);
        if (!kept)
            pdf_dict_del(c, info, pdf_dict_get_key(c, info, i));
    }
}

// One object of the document: deleted when it is hidden data itself, otherwise cleared of the
// hidden data it refers to.
void clean_object(fz_context* c, pdf_document* doc, int num)
{
    // Returns a reference of our own, which keeps the dictionary readable after pdf_delete_object
    // has freed its number; it is dropped in the always branch.
    pdf_obj* obj = pdf_load_object(c, doc, num);
    fz_try(c)
    {
        if (pdf_is_dict(c, obj)) {
            pdf_obj* type = pdf_dict_get(c, obj, PDF_NAME(Type));
            pdf_obj* subtype = pdf_dict_get(c, obj, PDF_NAME(Subtype));
            const bool stream = pdf_obj_num_is_stream(c, doc, num);
            const bool xmp = stream && (pdf_name_eq(c, type, PDF_NAME(Metadata)) || pdf_name_eq(c, subtype, PDF_NAME(XML)));
            const bool attachment = is_attachment_annotation(c, obj);
            // The pop-up must go first, while the annotation's reference to it is at hand.
            if (attachment)
                delete_if_indirect(c, doc, pdf_dict_get(c, obj, PDF_NAME(Popup)));
            // Deletes by kind, wherever the object is used from. References to it may remain and
            // then read as null.
            if (xmp || attachment || pdf_name_eq(c, type, PDF_NAME(EmbeddedFile)) || is_javascript(c, obj)) {
                pdf_delete_object(c, doc, num);
            } else {
                // For each entry the target is deleted before the key, as the key holds the number
                // needed to find it.
                delete_if_indirect(c, doc, pdf_dict_get(c, obj, PDF_NAME(Metadata)));
                pdf_dict_del(c, obj, PDF_NAME(Metadata));
                delete_if_indirect(c, doc, pdf_dict_gets(c, obj, "Thumb"));
                pdf_dict_dels(c, obj, "Thumb");
                // Private application data may spread over many objects, so it is followed all the
                // way down, unlike the two single streams above.
                delete_reachable(c, doc, pdf_dict_gets(c, obj, "PieceInfo"), 0);
                pdf_dict_dels(c, obj, "PieceInfo");
                // Type is optional in a file specification, so an EF entry is enough to recognise
                // one. Without EF and RF it still names a file but no longer carries it.
                if (pdf_name_eq(c, type, PDF_NAME(Filespec)) || pdf_dict_get(c, obj, PDF_NAME(EF))) {
                    pdf_dict_del(c, obj, PDF_NAME(EF));
                    pdf_dict_dels(c, obj, "RF");
                }
                strip_scripts(c, obj, 0);
            }
        }
    }
    fz_always(c) pdf_drop_obj(c, obj);
    fz_catch(c) fz_rethrow(c);
}

} // namespace

const QStringList& info_keys()
{
    static const QStringList keys = {
        QStringLiteral("title"),    QStringLiteral("author"),       QStringLiteral("subject"),
        QStringLiteral("keywords"), QStringLiteral("creator"),      QStringLiteral("producer"),
        QStringLiteral("creationDate"), QStringLiteral("modDate"), QStringLiteral("trapped")};
    return keys;
}

// Entries that info_entry has no value for are left out of the map, so a caller can tell them from
// those present.
Metadata metadata(pdf_document* doc)
{
    Metadata values;
    const QStringList& keys = info_keys();
    for (int i = 0; i < keys.size(); ++i)
        if (std::optional<QString> value = mupdf::info_entry(doc, PDF_KEYS[size_t(i)]))
            values[keys[i]] = *value;
    return values;
}

// Replaces the whole set: an entry that is missing or empty in `values` is removed, and so are
// custom entries outside the nine. To change one field, pass the result of metadata() with that
// field altered.
void set_metadata(pdf_document* doc, const Metadata& values)
{
    const QStringList& keys = info_keys();
    // Owns the bytes that `text` points into, so both must live until the guarded body ends. A
    // null in `text` means that the entry is not written.
    std::array<QByteArray, PDF_KEYS.size()> utf8;
    std::array<const char*, PDF_KEYS.size()> text{};
    for (size_t i = 0; i < PDF_KEYS.size(); ++i) {
        auto it = values.find(keys[int(i)]);
        if (it == values.end() || it->second.isEmpty())
            continue;
        // PDF knows just these three names here; any other value is treated as if none had been
        // given.
        if (i == TRAPPED && !QStringList{QStringLiteral("True"), QStringLiteral("False"), QStringLiteral("Unknown")}.contains(it->second))
            continue;
        utf8[i] = it->second.toUtf8();
        text[i] = utf8[i].constData();
    }
    guarded([&](fz_context* c) {
        pdf_obj* info = pdf_dict_get(c, pdf_trailer(c, doc), PDF_NAME(Info));
        if (pdf_is_dict(c, info)) {
            // emptied in place, so that no earlier entry survives in an object left behind
            while (pdf_dict_len(c, info) > 0)
                pdf_dict_del(c, info, pdf_dict_get_key(c, info, 0));
        } else {
            // Adding an object may start a new xref section with a copy of the trailer, so
            // the trailer is fetched only after the dictionary exists.
            info = pdf_add_new_dict(c, doc, int(PDF_KEYS.size()));
            // Hands our reference to the trailer, which keeps `info` usable for the entries below.
            pdf_dict_put_drop(c, pdf_trailer(c, doc), PDF_NAME(Info), info);
        }
        for (size_t i = 0; i < PDF_KEYS.size(); ++i) {
            if (!text[i])
                continue;
            // Text strings are built from UTF-8, and MuPDF picks the encoding stored in the file.
            pdf_obj* value = i == TRAPPED ? pdf_new_name(c, text[i]) : pdf_new_text_string(c, text[i]);
            pdf_dict_puts_drop(c, info, PDF_KEYS[i], value);
        }
    });
    // Runs last and from the same map, so that both places tell the same values.
    update_catalog_xmp(doc, values);
}

QString language(pdf_document* doc)
{
    const char* lang = nullptr;
    guarded([&](fz_context* c) {
        pdf_obj* value = pdf_dict_get(c, pdf_dict_get(c, pdf_trailer(c, doc), PDF_NAME(Root)), PDF_NAME(Lang));
        if (pdf_is_string(c, value))
            lang = pdf_to_text_string(c, value);
    });
    return lang ? QString::fromUtf8(lang) : QString();
}

// An empty `lang` is stored as an empty string; the entry is not removed.
void set_language(pdf_document* doc, const QString& lang)
{
    const QByteArray utf8 = lang.toUtf8();
    const char* text = utf8.constData();
    guarded([&](fz_context* c) {
        pdf_obj* root = pdf_dict_get(c, pdf_trailer(c, doc), PDF_NAME(Root));
        pdf_dict_put_text_string(c, root, PDF_NAME(Lang), text);
    });
}

// Also the list of names that set_page_layout accepts.
const QStringList& page_layouts()
{
    static const QStringList names = {QStringLiteral("SinglePage"),    QStringLiteral("OneColumn"),
                                      QStringLiteral("TwoColumnLeft"), QStringLiteral("TwoColumnRight"),
                                      QStringLiteral("TwoPageLeft"),   QStringLiteral("TwoPageRight")};
    return names;
}

// Also the list of names that set_page_mode accepts.
const QStringList& page_modes()
{
    static const QStringList names = {QStringLiteral("UseNone"),    QStringLiteral("UseOutlines"),
                                      QStringLiteral("UseThumbs"),  QStringLiteral("FullScreen"),
                                      QStringLiteral("UseOC"),      QStringLiteral("UseAttachments")};
    return names;
}

QString page_layout(pdf_document* doc)
{
    return catalog_name(doc, "PageLayout");
}

QString page_mode(pdf_document* doc)
{
    return catalog_name(doc, "PageMode");
}

void set_page_layout(pdf_document* doc, const QString& name)
{
    set_catalog_name(doc, "PageLayout", name, page_layouts());
}

void set_page_mode(pdf_document* doc, const QString& name)
{
    set_catalog_name(doc, "PageMode", name, page_modes());
}

// Writes the clock time of `when` in its own zone, followed by that zone's offset from UTC, or by
// Z when there is none.
QString pdf_date(const QDateTime& when)
{
    QString text = QStringLiteral("D:") + when.toString(QStringLiteral("yyyyMMddHHmmss"));
    const int offset = when.offsetFromUtc();
    if (offset == 0)
        return text + QLatin1Char('Z');
    // The sign is taken off before the split into hours and minutes and written separately: -12600
    // seconds are 210 minutes, which gives -03'30'.
    const int minutes = qAbs(offset) / 60;
    return text + QLatin1Char(offset < 0 ? '-' : '+')
        + QStringLiteral("%1'%2'").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// Turns a PDF date into the ISO form used by XMP. A bare year becomes the first of January at
// 00:00:00, and an offset of +05'30' becomes +05:30. Without a zone none is added, and text that
// does not begin with a year gives an empty string.
QString xmp_date(const QString& pdf_date)
{
    // D:YYYY, then optional MM DD HH mm SS, then Z or an offset written HH'mm' (the apostrophes
    // are often left out or half written)
    static const QRegularExpression form(QStringLiteral(
        R"(^(?:D:)?(\d{4})(\d{2})?(\d{2})?(\d{2})?(\d{2})?(\d{2})?(?:(Z)|([+-])(\d{2})'?(\d{2})?'?)?)"));
    const QRegularExpressionMatch m = form.match(pdf_date.trimmed());
    if (!m.hasMatch())
        return QString();
    // A group that took no part in the match is captured as empty and replaced by the lowest valid
    // value for its place.
    auto part = [&](int i, const char* fallback) {
        return m.captured(i).isEmpty() ? QString::fromLatin1(fallback) : m.captured(i);
    };
    QString text = QStringLiteral("%1-%2-%3T%4:%5:%6")
                       .arg(m.captured(1), part(2, "01"), part(3, "01"), part(4, "00"), part(5, "00"), part(6, "00"));
    if (!m.captured(7).isEmpty())
        text += QLatin1Char('Z');
    else if (!m.captured(8).isEmpty())
        text += m.captured(8) + m.captured(9) + QLatin1Char(':') + part(10, "00");
    return text;
}

// Never gives an empty packet: if the old one cannot be read or has no RDF, a minimal one takes
// its place.
QByteArray updated_xmp(const QByteArray& xmp, const Metadata& values)
{
    const std::vector<XmpProperty> properties = xmp_properties(values);
    QByteArray packet = rewrite_xmp(xmp, properties);
    return packet.isEmpty() ? minimal_xmp(properties) : packet;
}

// Works from the holders down to the objects. Attachment annotations must leave the page lists
// first, because once the walk has deleted them, the lists would point at nothing and their
// pop-ups could not be recognised by Parent.
void sanitize(pdf_document* doc)
{
    guarded([&](fz_context* c) {
        clean_catalog(c, doc);
        drop_attachment_annotations(c, doc);
    });
    int count = 0;
    guarded([&](fz_context* c) { count = pdf_xref_len(c, doc); });
    // Starts at 1, as object 0 heads the list of free numbers.
    for (int num = 1; num < count; ++num) {
        try {
            // Each object gets a guarded call of its own, so that one failure does not end the
            // walk.
            guarded([&](fz_context* c) { clean_object(c, doc, num); });
        } catch (const mupdf::Error&) {
            // an object MuPDF cannot read is not written either
        }
    }
}

} // namespace operations
