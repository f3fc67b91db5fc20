#pragma once
// What an edit touched, so that views and panels refresh only that.

#include <QFlags>
#include <QList>

enum class ChangeFlag {
    PAGE_CONTENT = 0x01, // text, images and drawings of the listed pages
    ANNOTATIONS = 0x02, // annotations and links of the listed pages
    FORM_FIELDS = 0x04, // form fields and their values
    OUTLINE = 0x08, // bookmarks
    ATTACHMENTS = 0x10, // embedded files
    LAYERS = 0x20, // optional-content layers
    PAGE_TREE = 0x40, // pages added, removed, reordered, rotated or cropped
    DOCUMENT = 0x80, // anything: the whole document is to be read again
};
Q_DECLARE_FLAGS(ChangeFlags, ChangeFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(ChangeFlags)

struct DocumentChange {
    ChangeFlags flags;
    QList<int> pages; // the pages whose content, annotations or fields changed, sorted

    // Content, annotations and fields of the given pages.
    static DocumentChange on_pages(const QList<int>& pages,
                                   ChangeFlags flags = ChangeFlag::PAGE_CONTENT | ChangeFlag::ANNOTATIONS
                                       | ChangeFlag::FORM_FIELDS);
    static DocumentChange structure() { return {ChangeFlag::PAGE_TREE | ChangeFlag::DOCUMENT, {}}; }
    static DocumentChange of(ChangeFlags flags) { return {flags, {}}; }

    bool empty() const { return !flags; }
    // Page numbers may have moved: every page is to be read again.
    bool structural() const { return flags & (ChangeFlag::PAGE_TREE | ChangeFlag::DOCUMENT); }

    DocumentChange& operator|=(const DocumentChange& other);
};
