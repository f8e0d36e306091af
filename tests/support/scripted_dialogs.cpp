/*
 * Answers each dialog the program opens from queues the test filled beforehand and keeps a record
 * of what was shown. When a dialog comes unannounced, or an expected message never appears, it
 * fails the running test through QTest. The failure is reported at the helper's own line, so its
 * text carries the dialog's kind, title and text.
 */
#include "support/scripted_dialogs.h"

#include <QTest>

namespace trellmar::test {

namespace {

void unscripted(const QString &what, const QString &title, const QString &text)
{
    const QByteArray why = QStringLiteral("unscripted %1 \"%2\": %3").arg(what, title, text).toUtf8();
    QTest::qFail(why.constData(), __FILE__, __LINE__);
}

} // namespace

ScriptedDialogs::~ScriptedDialogs()
{
    // Every expected text still queued when the object is destroyed is listed, joined by " | ". A
    // text that message() found mismatched stays queued, so it shows up here as well.
    if (!expectedMessages.isEmpty())
        unscripted(QStringLiteral("expectation, never shown:"), QString(), expectedMessages.join(QStringLiteral(" | ")));
}

void ScriptedDialogs::message(QWidget *, const QString &text, const QString &title, MsgIcon icon)
{
    // Recorded before the check, so an unexpected box still appears in messages. Only the head of
    // the queue is compared, so expectations must be declared in the order the boxes appear.
    messages.append({text, title, icon});
    if (expectedMessages.isEmpty() || expectedMessages.head() != text)
        unscripted(QStringLiteral("message box"), title, text);
    else
        expectedMessages.dequeue();
    if (onMessage)
        onMessage(messages.last());
}

bool ScriptedDialogs::question(QWidget *, const QString &text, const QString &title)
{
    messages.append({text, title, MsgIcon::Question});
    if (onMessage)
        onMessage(messages.last());
    // An unscripted question answers false, as a No would.
    if (questionAnswers.isEmpty()) {
        unscripted(QStringLiteral("question"), title, text);
        return false;
    }
    return questionAnswers.dequeue();
}

SaveChoice ScriptedDialogs::saveOrDiscard(QWidget *, const QString &text, const QString &title)
{
    messages.append({text, title, MsgIcon::Question});
    if (onMessage)
        onMessage(messages.last());
    // With no choice queued, the box counts as cancelled.
    if (saveChoices.isEmpty()) {
        unscripted(QStringLiteral("save, discard or cancel"), title, text);
        return SaveChoice::Cancel;
    }
    return saveChoices.dequeue();
}

std::optional<QString> ScriptedDialogs::inputBox(QWidget *, const QString &prompt, const QString &title, const QString &)
{
    prompts.append(prompt);
    if (inputAnswers.isEmpty()) {
        unscripted(QStringLiteral("input box"), title, prompt);
        return std::nullopt;
    }
    return inputAnswers.dequeue();
}

std::optional<QString> ScriptedDialogs::openFileName(QWidget *)
{
    // Counted even when unanswered, so a test can see that the dialog opened.
    ++openCalls;
    if (openAnswers.isEmpty()) {
        unscripted(QStringLiteral("open dialog"), QString(), QString());
        return std::nullopt;
    }
    return openAnswers.dequeue();
}

std::optional<QString> ScriptedDialogs::saveFileName(QWidget *, const QString &suggested)
{
    ++saveCalls;
    saveSuggestions.append(suggested);
    // Runs before the queue is read, so the callback can still queue the answer this same dialog
    // returns.
    if (onSaveDialog)
        onSaveDialog();
    if (saveAnswers.isEmpty()) {
        unscripted(QStringLiteral("save dialog"), QString(), QString());
        return std::nullopt;
    }
    return saveAnswers.dequeue();
}

} // namespace trellmar::test
