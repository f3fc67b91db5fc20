/*
 * Reads and writes a PDF's document properties and keeps the information dictionary and the XMP
 * packet in agreement. Texts travel in a Metadata map: set_metadata puts them in the order of
 * PDF_KEYS, replaces the dictionary, then rewrites an existing catalog packet from the same map.
 * For that, xmp_properties turns the map into a property list, rewrite_xmp streams the old packet
 * through without those properties and appends their new values, and minimal_xmp builds a fresh
 * packet when that yields nothing. Dates stay in PDF form in the map and pass through xmp_date on
 * their way to XMP. Layout and mode names are checked against fixed lists before they reach the
 * catalog.
 */
#include "operations/metadata.h"

#include "errors.h"
#include "mupdf/catalog.h"
#include "mupdf/document_io.h"
#include "mupdf/hidden_data.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <array>
#include <vector>

namespace operations {

namespace {

// The PDF keys of info_keys(), in the same order.
constexpr auto PDF_KEYS = mupdf::INFO_KEYS;
// Index into PDF_KEYS of the one entry whose text set_metadata restricts to fixed values.
constexpr size_t TRAPPED = mupdf::INFO_TRAPPED;

// Properties are recognised by these URIs, not by prefix, so a packet that binds another prefix to
// one of them is still matched. The comparison is exact, down to the final slash or hash.
const QString RDF_NS = QStringLiteral("http://www.w3.org/1999/02/22-rdf-syntax-ns#");
const QString DC_NS = QStringLiteral("http://purl.org/dc/elements/1.1/");
const QString PDF_NS = QStringLiteral("http://ns.adobe.com/pdf/1.3/");
const QString XMP_NS = QStringLiteral("http://ns.adobe.com/xap/1.0/");
const QString XML_NS = QStringLiteral("http://www.w3.org/XML/1998/namespace");
const QString META_NS = QStringLiteral("adobe:ns:meta/");

// How an XMP property holds its text.
enum class Shape { Text, Alternatives, Sequence };

// One property to replace. `ns` is a reference, so it must name one of the constants above and not
// a temporary, which would be gone by the time the list is used.
struct XmpProperty {
    const QString& ns;
    const char* name;
    Shape shape;
    QString value;
};

// The XMP properties that repeat information entries, filled from `values`.
std::vector<XmpProperty> xmp_properties(const Metadata& values)
{
    // A missing key gives an empty text, which later means that the old property is taken out and
    // no new one is written.
    auto text = [&](const char* key) {
        auto it = values.find(QString::fromLatin1(key));
        return it == values.end() ? QString() : it->second;
    };
    // Without a readable modDate this is empty, and both date properties below disappear from the
    // packet.
    const QString modified = xmp_date(text("modDate"));
    // The names cross over: the program's "author" is dc:creator, while its "creator", the
    // producing application, is xmp:CreatorTool.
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

// Namespace and local name must both match, so a "title" in a foreign namespace is kept.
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

// Writes one rdf:Description with the properties that have text. The caller must have the rdf
// prefix declared already; only dc, pdf and xmp are declared here.
void write_description(QXmlStreamWriter& out, const QString& about, const std::vector<XmpProperty>& properties)
{
    out.writeNamespace(DC_NS, QStringLiteral("dc"));
    out.writeNamespace(PDF_NS, QStringLiteral("pdf"));
    out.writeNamespace(XMP_NS, QStringLiteral("xmp"));
    out.writeStartElement(RDF_NS, QStringLiteral("Description"));
    out.writeAttribute(RDF_NS, QStringLiteral("about"), about);
    for (const XmpProperty& p : properties) {
        const QString value = xml_safe(p.value);
        // Tested after cleaning, so a text of nothing but control characters or spaces counts as
        // empty and gets no element.
        if (value.trimmed().isEmpty())
            continue;
        const QString name = QString::fromLatin1(p.name);
        if (p.shape == Shape::Text) {
            out.writeTextElement(p.ns, name, value);
            continue;
        }
        out.writeStartElement(p.ns, name);
        // The author text becomes a single list item even when it names several people; it is not
        // split.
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
    // Gets one entry for each element copied to the output, so its last entry describes the direct
    // parent of whatever comes next. Left-out properties are not entered.
    std::vector<bool> open_descriptions; // per open element: is it an rdf:Description
    int skipping = 0; // depth inside a left-out property
    bool added = false;
    std::optional<QString> about;
    while (!in.atEnd()) {
        const QXmlStreamReader::TokenType token = in.readNext();
        if (in.hasError())
            return {};
        // Everything inside a left-out property is swallowed, its own end tag included. For
        // dc:title holding rdf:Alt holding rdf:li the depth goes 1, 2, 3 and back to 0, and
        // copying resumes after the title's end tag.
        if (skipping) {
            if (token == QXmlStreamReader::StartElement)
                ++skipping;
            else if (token == QXmlStreamReader::EndElement)
                --skipping;
            continue;
        }
        switch (token) {
        case QXmlStreamReader::StartDocument:
            // The version is empty when the packet has no XML declaration; writing the token
            // anyway would add one.
            if (!in.documentVersion().isEmpty())
                out.writeCurrentToken(in);
            break;
        case QXmlStreamReader::DTD:
            break; // an XMP packet has none; entity declarations have no business here
        case QXmlStreamReader::StartElement: {
            // Only direct children of a description are candidates; a property of the same name
            // deeper inside another structure is copied.
            const bool in_description = !open_descriptions.empty() && open_descriptions.back();
            if (in_description && is_replaced(properties, in.namespaceUri(), in.name())) {
                skipping = 1;
                break;
            }
            const bool description = in.namespaceUri() == RDF_NS && in.name() == QLatin1String("Description");
            open_descriptions.push_back(description);
            // The first description's rdf:about, even an empty one, is reused for the added
            // description so that both speak of the same resource.
            if (description && !about)
                about = in.attributes().value(RDF_NS, QStringLiteral("about")).toString();
            // declared before the element is opened, so that it keeps the prefixes it had
            for (const QXmlStreamNamespaceDeclaration& d : in.namespaceDeclarations())
                out.writeNamespace(d.namespaceUri().toString(), d.prefix().toString());
            out.writeStartElement(in.namespaceUri().toString(), in.name().toString());
            // Simple properties may also stand as attributes, such as pdf:Producer on the
            // description itself. Left in place, they would contradict the new values.
            for (const QXmlStreamAttribute& a : in.attributes())
                if (!description || !is_replaced(properties, a.namespaceUri(), a.name()))
                    out.writeAttribute(a);
            break;
        }
        case QXmlStreamReader::EndElement:
            // The new description has to go in before the RDF end tag is copied, which makes it
            // the last child.
            if (!added && in.namespaceUri() == RDF_NS && in.name() == QLatin1String("RDF")) {
                write_description(out, about.value_or(QString()), properties);
                added = true;
            }
            // Balances the push made at the start tag; a left-out property never gets here, as the
            // skipping branch takes its end tag.
            if (!open_descriptions.empty())
                open_descriptions.pop_back();
            out.writeCurrentToken(in);
            break;
        default:
            out.writeCurrentToken(in);
            break;
        }
    }
    // Without an RDF end tag nothing was added, so the copy would lack the new values; the empty
    // result makes updated_xmp fall back.
    if (in.hasError() || !added)
        return {};
    return result;
}

// Builds a packet from nothing but the given properties, with an empty rdf:about.
QByteArray minimal_xmp(const std::vector<XmpProperty>& properties)
{
    QByteArray result;
    QXmlStreamWriter out(&result);
    out.writeProcessingInstruction(QStringLiteral("xpacket"), QStringLiteral("begin=\"") + QChar(0xFEFF)
                                                                  + QStringLiteral("\" id=\"W5M0MpCehiHzreSzNTczkc9d\""));
    out.writeNamespace(META_NS, QStringLiteral("x"));
    out.writeStartElement(META_NS, QStringLiteral("xmpmeta"));
    // Declared here because write_description uses the rdf prefix without declaring it.
    out.writeNamespace(RDF_NS, QStringLiteral("rdf"));
    out.writeStartElement(RDF_NS, QStringLiteral("RDF"));
    write_description(out, QString(), properties);
    out.writeEndElement();
    out.writeEndElement();
    out.writeProcessingInstruction(QStringLiteral("xpacket"), QStringLiteral("end=\"w\""));
    return result;
}

// Brings the catalog's XMP packet, if any, in line with `values`.
void update_catalog_xmp(pdf_document* doc, const Metadata& values)
{
    // A document without a packet does not get one.
    if (const std::optional<QByteArray> packet = mupdf::catalog_xmp(doc))
        mupdf::set_catalog_xmp(doc, updated_xmp(*packet, values));
}

// Refuses a name outside `allowed` before the document is touched. The match is case-sensitive,
// and an empty name is refused as well.
void set_catalog_name(pdf_document* doc, const char* key, const QString& name, const QStringList& allowed)
{
    if (!allowed.contains(name))
        throw UserError(QStringLiteral("Geçersiz ad: %1").arg(name));
    mupdf::set_catalog_name(doc, key, name);
}

} // namespace

const QStringList& info_keys()
{
    // metadata() and set_metadata() pair these with PDF_KEYS by position, so a key added, removed
    // or moved here needs the same change there.
    static const QStringList keys = {
        QStringLiteral("title"),    QStringLiteral("author"),       QStringLiteral("subject"),
        QStringLiteral("keywords"), QStringLiteral("creator"),      QStringLiteral("producer"),
        QStringLiteral("creationDate"), QStringLiteral("modDate"), QStringLiteral("trapped")};
    return keys;
}

Metadata metadata(pdf_document* doc)
{
    Metadata values;
    const QStringList& keys = info_keys();
    for (int i = 0; i < keys.size(); ++i)
        if (std::optional<QString> value = mupdf::info_entry(doc, PDF_KEYS[size_t(i)]))
            values[keys[i]] = *value;
    return values;
}

void set_metadata(pdf_document* doc, const Metadata& values)
{
    const QStringList& keys = info_keys();
    // Entries start out empty, and an empty one means that the document gets no such entry.
    std::array<QString, PDF_KEYS.size()> entries;
    for (size_t i = 0; i < PDF_KEYS.size(); ++i) {
        auto it = values.find(keys[int(i)]);
        if (it == values.end())
            continue;
        // An unknown Trapped value is dropped without an error, unlike an unknown layout or mode
        // name.
        if (i == TRAPPED && !QStringList{QStringLiteral("True"), QStringLiteral("False"), QStringLiteral("Unknown")}.contains(it->second))
            continue;
        entries[i] = it->second;
    }
    // Replaces the whole dictionary, so a key absent from `values` is lost and not left at its old
    // text.
    mupdf::replace_info(doc, entries);
    update_catalog_xmp(doc, values);
}

QString language(pdf_document* doc)
{
    return mupdf::catalog_text(doc, "Lang");
}

void set_language(pdf_document* doc, const QString& lang)
{
    mupdf::set_catalog_text(doc, "Lang", lang);
}

const QStringList& page_layouts()
{
    static const QStringList names = {QStringLiteral("SinglePage"),    QStringLiteral("OneColumn"),
                                      QStringLiteral("TwoColumnLeft"), QStringLiteral("TwoColumnRight"),
                                      QStringLiteral("TwoPageLeft"),   QStringLiteral("TwoPageRight")};
    return names;
}

const QStringList& page_modes()
{
    static const QStringList names = {QStringLiteral("UseNone"),    QStringLiteral("UseOutlines"),
                                      QStringLiteral("UseThumbs"),  QStringLiteral("FullScreen"),
                                      QStringLiteral("UseOC"),      QStringLiteral("UseAttachments")};
    return names;
}

QString page_layout(pdf_document* doc)
{
    return mupdf::catalog_name(doc, "PageLayout");
}

QString page_mode(pdf_document* doc)
{
    return mupdf::catalog_name(doc, "PageMode");
}

void set_page_layout(pdf_document* doc, const QString& name)
{
    set_catalog_name(doc, "PageLayout", name, page_layouts());
}

void set_page_mode(pdf_document* doc, const QString& name)
{
    set_catalog_name(doc, "PageMode", name, page_modes());
}

QString pdf_date(const QDateTime& when)
{
    QString text = QStringLiteral("D:") + when.toString(QStringLiteral("yyyyMMddHHmmss"));
    const int offset = when.offsetFromUtc();
    if (offset == 0)
        return text + QLatin1Char('Z');
    // The sign is set apart first so that division and remainder work on a positive number: -12600
    // seconds is 210 minutes, written -03'30'.
    const int minutes = qAbs(offset) / 60;
    return text + QLatin1Char(offset < 0 ? '-' : '+')
        + QStringLiteral("%1'%2'").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString xmp_date(const QString& pdf_date)
{
    // D:YYYY, then optional MM DD HH mm SS, then Z or an offset written HH'mm' (the apostrophes
    // are often left out or half written)
    static const QRegularExpression form(QStringLiteral(
        R"(^(?:D:)?(\d{4})(\d{2})?(\d{2})?(\d{2})?(\d{2})?(\d{2})?(?:(Z)|([+-])(\d{2})'?(\d{2})?'?)?)"));
    // The pattern is tied to the start only, so text after the date is ignored. Only the year is
    // required.
    const QRegularExpressionMatch m = form.match(pdf_date.trimmed());
    if (!m.hasMatch())
        return QString();
    // Fills in parts the date leaves out: "D:202401-05" becomes "2024-01-01T00:00:00-05:00".
    auto part = [&](int i, const char* fallback) {
        return m.captured(i).isEmpty() ? QString::fromLatin1(fallback) : m.captured(i);
    };
    QString text = QStringLiteral("%1-%2-%3T%4:%5:%6")
                       .arg(m.captured(1), part(2, "01"), part(3, "01"), part(4, "00"), part(5, "00"), part(6, "00"));
    // A date that states no zone gets none here either, since its offset is unknown.
    if (!m.captured(7).isEmpty())
        text += QLatin1Char('Z');
    else if (!m.captured(8).isEmpty())
        text += m.captured(8) + m.captured(9) + QLatin1Char(':') + part(10, "00");
    return text;
}

QByteArray updated_xmp(const QByteArray& xmp, const Metadata& values)
{
    const std::vector<XmpProperty> properties = xmp_properties(values);
    QByteArray packet = rewrite_xmp(xmp, properties);
    // An empty packet is rewrite_xmp's sign of failure; nothing of the old packet survives in that
    // case.
    return packet.isEmpty() ? minimal_xmp(properties) : packet;
}

void sanitize(pdf_document* doc)
{
    mupdf::remove_hidden_data(doc);
}

} // namespace operations
