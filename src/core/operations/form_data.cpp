/*
 * Turns a PDF's form widgets into name and value pairs, writes and reads those as JSON, and sets
 * them back. page_form_fields and form_fields gather FormField records; form_values folds them to
 * one value per name and form_data_json prints the result. On the way back, read_form_data checks
 * a JSON object against such records without touching the document, and apply_form_data does the
 * writing. That last step does not look at the problems list, so its caller settles those first.
 */
#include "operations/form_data.h"

#include "errors.h"
#include "mupdf/pages.h"
#include "operations/json_text.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QLocale>

#include <algorithm>
#include <map>
#include <set>

namespace operations {

namespace {

using mupdf::FieldKind;

QList<int> sorted_pages(const std::set<int>& pages)
{
    return QList<int>(pages.begin(), pages.end());
}

QString quoted(const QString& name)
{
    return QStringLiteral("«") + name + QStringLiteral("»");
}

// What the widgets of one name have in common, for checking a value against the field.
struct NamedField {
    FieldKind kind = FieldKind::UNKNOWN;
    QString value; // the value as it is now
    // The states other than "Off" of all widgets under the name, in the order met and without
    // repeats; a radio group with buttons "A" and "B" has both here.
    QStringList on_states;
};

// A JSON value as the field takes it, or the Turkish reason why it cannot.
struct Taken {
    QString value;
    // Empty means the value was accepted. An empty value alone says nothing, since a text may be
    // cleared.
    QString problem;
};

// Decides what a JSON value becomes and changes nothing. Null, arrays and objects match none of
// the type tests and end in a problem for every kind.
Taken take(const QString& name, const NamedField& field, const QJsonValue& v)
{
    const QString who = quoted(name);
    switch (field.kind) {
    case FieldKind::TEXT:
    case FieldKind::COMBO_BOX:
    case FieldKind::LIST_BOX:
        if (v.isString())
            return {v.toString(), {}};
        // A bare number is accepted for text: the C locale keeps the decimal point whatever the
        // user's language, and the shortest form that reads back the same turns 12.50 into "12.5".
        if (v.isDouble())
            return {QLocale::c().toString(v.toDouble(), 'g', QLocale::FloatingPointShortest), {}};
        return {{}, who + QStringLiteral(": metin bekleniyordu.")};
    case FieldKind::CHECK_BOX:
    case FieldKind::RADIO_BUTTON: {
        const bool check = field.kind == FieldKind::CHECK_BOX;
        if (v.isBool()) {
            if (!v.toBool())
                return {QStringLiteral("Off"), {}};
            // "true" names a state only where there is one to choose.
            if (check)
                return {field.on_states.isEmpty() ? QStringLiteral("Yes") : field.on_states.front(), {}};
            return {{}, who + QStringLiteral(": radyo düğmesi için seçeneğin adı bekleniyordu.")};
        }
        if (!v.isString())
            return {{}, who + (check ? QStringLiteral(": onay kutusu için true, false ya da durum adı bekleniyordu.")
                                     : QStringLiteral(": radyo düğmesi için seçeneğin adı bekleniyordu."))};
        const QString state = v.toString();
        // An empty string counts as "Off", and "Off" needs its own test because read_form_data
        // keeps it out of on_states.
        if (state.isEmpty() || state == QLatin1String("Off"))
            return {QStringLiteral("Off"), {}};
        if (field.on_states.contains(state))
            return {state, {}};
        return {{}, who + QStringLiteral(": alanın böyle bir durumu yok: ") + quoted(state)
                        + QStringLiteral(" (olanlar: ") + (QStringList{QStringLiteral("Off")} + field.on_states).join(QStringLiteral(", "))
                        + QStringLiteral(").")};
    }
    case FieldKind::PUSH_BUTTON:
    case FieldKind::SIGNATURE:
    case FieldKind::UNKNOWN:
        // Written with the rest of the form; read back unchanged, it asks for nothing.
        if (v.isString() && v.toString() == field.value)
            return {field.value, {}};
        return {{}, who + QStringLiteral(": bu alanın değeri içe aktarılamaz.")};
    }
    return {{}, who + QStringLiteral(": bu alanın değeri içe aktarılamaz.")};
}

} // namespace

std::vector<FormField> page_form_fields(pdf_document* doc, int page)
{
    std::vector<FormField> out;
    // A failure costs only this page: it is logged with its 1-based number and form_fields goes on
    // to the next one.
    try {
        const mupdf::Page p = mupdf::load_page(doc, page);
        for (const mupdf::WidgetInfo& w : mupdf::page_widgets(p.get())) {
            FormField f;
            f.page = page;
            f.xref = w.xref;
            f.kind = w.kind;
            f.name = w.name;
            f.value = w.value;
            f.on_state = w.on_state;
            if (w.kind == FieldKind::UNKNOWN)
                f.library_type = mupdf::field_type_name(p.get(), w.xref);
            out.push_back(std::move(f));
        }
    } catch (const mupdf::Error& e) {
        qWarning("page %d: form fields not read: %s", page + 1, e.what());
    }
    return out;
}

std::vector<FormField> form_fields(pdf_document* doc)
{
    std::vector<FormField> out;
    for (const int page : mupdf::pages_with_widgets(doc)) {
        std::vector<FormField> on_page = page_form_fields(doc, page);
        out.insert(out.end(), std::make_move_iterator(on_page.begin()), std::make_move_iterator(on_page.end()));
    }
    return out;
}

FormValues form_values(const std::vector<FormField>& fields)
{
    FormValues out;
    std::map<QString, size_t> index;
    for (const FormField& f : fields) {
        if (f.name.isEmpty())
            continue;
        // out.size() is the position the new pair is about to take. A name met again overwrites
        // the value at its first position: A=1, B=2, A=3 gives A=3, B=2.
        const auto [it, added] = index.emplace(f.name, out.size());
        if (added)
            out.emplace_back(f.name, f.value);
        else
            out[it->second].second = f.value;
    }
    return out;
}

QByteArray form_data_json(const FormValues& values)
{
    if (values.empty())
        return QByteArrayLiteral("{}");
    QByteArray out = "{\n";
    for (size_t i = 0; i < values.size(); ++i) {
        out += "  ";
        append_json_string(out, values[i].first.toStdString());
        out += ": ";
        append_json_string(out, values[i].second.toStdString());
        out += i + 1 < values.size() ? ",\n" : "\n";
    }
    out += '}';
    return out;
}

FormImport read_form_data(const std::vector<FormField>& fields, const QByteArray& json)
{
    // Qt would pass over a byte-order mark; the file is plain UTF-8 without one.
    QJsonParseError error{};
    const QJsonDocument parsed = json.startsWith("\xEF\xBB\xBF") ? QJsonDocument() : QJsonDocument::fromJson(json, &error);
    if (parsed.isNull())
        throw UserError(QStringLiteral("Form verisi okunamadı: dosya geçerli bir JSON dosyası değil."));
    if (!parsed.isObject())
        throw UserError(QStringLiteral("Form verisi okunamadı: dosya alan adlarını ve değerlerini tutan bir JSON "
                                       "nesnesi değil."));
    // Folds the widgets into one NamedField per name before any value is checked, because the
    // states of a radio group may be spread over later widgets.
    std::map<QString, NamedField> named;
    for (const FormField& f : fields) {
        if (f.name.isEmpty())
            continue;
        const auto [it, added] = named.try_emplace(f.name);
        NamedField& n = it->second;
        if (added)
            n.kind = f.kind;
        // The last widget's value wins, as in form_values, so the file's value is compared with
        // the one that would be exported.
        n.value = f.value;
        if (!f.on_state.isEmpty() && f.on_state != QLatin1String("Off") && !n.on_states.contains(f.on_state))
            n.on_states << f.on_state;
    }

    FormImport out;
    std::set<int> pages;
    const QJsonObject object = parsed.object();
    // In page order, each name once.
    std::set<QString> seen;
    for (const FormField& f : fields) {
        // insert reports false for a name handled before, so a group of three buttons with a bad
        // value yields one problem line, not three.
        if (!object.contains(f.name) || !seen.insert(f.name).second)
            continue;
        const Taken t = take(f.name, named[f.name], object.value(f.name));
        if (!t.problem.isEmpty()) {
            out.problems << t.problem;
            continue;
        }
        if (t.value != named[f.name].value)
            out.values.emplace_back(f.name, t.value);
    }
    // The loop above passes over names that no widget has, so the file's own keys are gone through
    // once more.
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!named.count(it.key()))
            out.problems << quoted(it.key()) + QStringLiteral(": belgede bu adda bir form alanı yok.");
    }
    // Widgets are compared one by one here: where one of two widgets of a name already holds the
    // new value, only the other's page is listed.
    const std::map<QString, QString> changes(out.values.begin(), out.values.end());
    for (const FormField& f : fields) {
        const auto it = changes.find(f.name);
        if (it != changes.end() && f.value != it->second)
            pages.insert(f.page);
    }
    out.pages = sorted_pages(pages);
    return out;
}

QList<int> apply_form_data(pdf_document* doc, const FormImport& data)
{
    std::map<QString, QString> wanted(data.values.begin(), data.values.end());
    std::set<int> pages;
    for (const int page : data.pages) {
        const mupdf::Page p = mupdf::load_page(doc, page);
        for (const mupdf::WidgetInfo& w : mupdf::page_widgets(p.get())) {
            const auto it = wanted.find(w.name);
            if (it == wanted.end())
                continue;
            // The catch sits inside the widget loop, so one refused value leaves the remaining
            // widgets to be set, and the page is recorded only after a value was set. An error
            // from load_page is not caught here.
            try {
                mupdf::set_widget_value(p.get(), w.xref, it->second);
                pages.insert(page);
            } catch (const mupdf::Error& e) {
                qWarning("field %s: value not set: %s", qUtf8Printable(w.name), e.what());
            }
        }
    }
    return sorted_pages(pages);
}

// Works on the records alone, without loading a page. The three kinds have to stay the same as
// those reset_form lets through, or the predicted pages differ from the changed ones.
QList<int> reset_pages(const std::vector<FormField>& fields)
{
    std::set<int> pages;
    for (const FormField& f : fields) {
        if (f.kind == FieldKind::TEXT || f.kind == FieldKind::CHECK_BOX || f.kind == FieldKind::RADIO_BUTTON)
            pages.insert(f.page);
    }
    return sorted_pages(pages);
}

QList<int> reset_form(pdf_document* doc)
{
    std::set<int> pages;
    for (const int page : mupdf::pages_with_widgets(doc)) {
        const mupdf::Page p = mupdf::load_page(doc, page);
        for (const mupdf::WidgetInfo& w : mupdf::page_widgets(p.get())) {
            if (w.kind != FieldKind::TEXT && w.kind != FieldKind::CHECK_BOX && w.kind != FieldKind::RADIO_BUTTON)
                continue;
            // The empty string clears a text, "Off" a box or button. An error passes to the caller
            // and ends the loop with earlier widgets already reset.
            mupdf::set_widget_value(p.get(), w.xref, w.kind == FieldKind::TEXT ? QString() : QStringLiteral("Off"));
            pages.insert(page);
        }
    }
    return sorted_pages(pages);
}

} // namespace operations
