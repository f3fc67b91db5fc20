/*
 * Keeps actions by id and tracks which still lack a command. add() files an action as waiting
 * together with its tip; set_command() connects the command, puts the tip in place, ends the
 * waiting and calls commands_changed. The table itself does not switch actions on or off: it
 * answers has_command and works_without_document, from which enabled states can be derived.
 */
#include "shell/action_table.h"

#include "shell/icons.h"

#include <QAction>
#include <QKeySequence>

ActionTable::ActionTable(QObject* owner) : owner(owner) {}

QAction* ActionTable::add(const QString& id, const QString& text, std::function<void()> command,
                          const QString& shortcut, const QString& icon, const QString& tip, bool checkable)
{
    // A mistyped or repeated id is a programming error that must not pass silently in a
    // release build either.
    if (by_id.count(id))
        qFatal("ActionTable: the action \"%s\" is registered twice", qPrintable(id));
    auto* action = new QAction(text, owner);
    action->setObjectName(id);
    if (!icon.isEmpty())
        action->setIcon(icons::icon(icon));
    if (!shortcut.isEmpty()) {
        action->setShortcut(QKeySequence(shortcut, QKeySequence::PortableText));
        action->setShortcutContext(Qt::WindowShortcut);
    }
    action->setCheckable(checkable);
    // A menu entry that does nothing when clicked looks broken: until its command is built the
    // action stays disabled and says so.
    awaiting_command[action] = tip;
    action->setToolTip(QStringLiteral("Yakında"));
    action->setStatusTip(QStringLiteral("Yakında"));
    // Registered before the command is set, so that a commands_changed handler already finds the
    // action by its id.
    by_id[id] = action;
    if (command)
        set_command(action, std::move(command));
    return action;
}

void ActionTable::set_command(QAction* action, std::function<void()> command)
{
    // Drops the check state and goes through the other form, which does the bookkeeping for both.
    set_command(action, [command = std::move(command)](bool) { command(); });
}

void ActionTable::set_command(QAction* action, std::function<void(bool)> command)
{
    // This adds a connection and replaces none: a second command given to the same action runs as
    // well as the first.
    QObject::connect(action, &QAction::triggered, owner,
                     [command = std::move(command)](bool checked) { command(checked); });
    const auto waiting = awaiting_command.find(action);
    if (waiting != awaiting_command.end()) {
        // an empty tip gives Qt's default, the action's text
        action->setToolTip(waiting->second);
        action->setStatusTip(waiting->second);
        awaiting_command.erase(waiting);
    }
    if (commands_changed)
        commands_changed();
}

QAction* ActionTable::at(const QString& id) const
{
    const auto found = by_id.find(id);
    if (found == by_id.end())
        qFatal("ActionTable: no action \"%s\"", qPrintable(id));
    return found->second;
}

QList<QAction*> ActionTable::list(const QStringList& ids) const
{
    QList<QAction*> actions;
    for (const QString& id : ids) {
        if (id.isEmpty()) {
            // Each call makes new separators, which live as long as the owner.
            auto* separator = new QAction(owner);
            separator->setSeparator(true);
            actions << separator;
        } else {
            actions << at(id);
        }
    }
    return actions;
}

void ActionTable::work_without_document(const QStringList& ids)
{
    // Ids are resolved by at(), so the actions have to be registered first.
    for (const QString& id : ids)
        without_document.insert(at(id));
}

bool ActionTable::works_without_document(const QAction* action) const
{
    return without_document.contains(action);
}

bool ActionTable::has_command(const QAction* action) const
{
    // Also true for an action the table does not know, such as a separator, since only waiting
    // ones are recorded.
    return !awaiting_command.count(action);
}
