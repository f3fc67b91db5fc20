#pragma once
// The window's commands by stable machine id ("file.save", "page.rotate_left"): each command
// area registers its actions here, menus and toolbars are built from ids, and code outside
// the area (tests included) finds an action by its id instead of by a field of the window.

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>

class QAction;
class QObject;

class ActionTable {
public:
    // Actions are children of `owner`, which shows them.
    explicit ActionTable(QObject* owner);

    // Makes the action `id`, which is also its object name (once: a second registration of an
    // id is a programming error).
    // Until it is given a command it stays disabled and says it is coming ("Yakında"); once
    // it has one, it shows `tip` (none: Qt's default, its text). A shortcut is read in the
    // portable form, never with translated key names.
    QAction* add(const QString& id, const QString& text, std::function<void()> command = {},
                 const QString& shortcut = {}, const QString& icon = {}, const QString& tip = {},
                 bool checkable = false);

    // Connects a command to an action made without one and makes it available. The second
    // form is for checkable actions and receives the new check state.
    void set_command(QAction* action, std::function<void()> command);
    void set_command(QAction* action, std::function<void(bool)> command);

    // The action registered as `id`; a missing one ends the program (a programming error).
    QAction* at(const QString& id) const;
    // The actions of `ids`, in that order; an empty id stands for a separator (a new action
    // of the owner's), for menus and lists that need them inline.
    QList<QAction*> list(const QStringList& ids) const;

    // The commands that work with no document open; every other one needs one.
    void work_without_document(const QStringList& ids);
    bool works_without_document(const QAction* action) const;
    bool has_command(const QAction* action) const;

    // Called whenever an action gains its command, so that enabled states follow.
    std::function<void()> commands_changed;

private:
    QObject* owner;
    std::map<QString, QAction*> by_id;
    // Actions still without a command, each with the tip it shows once its command arrives.
    std::map<const QAction*, QString> awaiting_command;
    QSet<const QAction*> without_document;
};
