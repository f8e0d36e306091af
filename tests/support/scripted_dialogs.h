#pragma once
// A Dialogs for tests: every dialog must be declared by the test. A message box must match
// the next expected text; a file dialog or input box answers from its queue (nullopt is a
// cancel). Anything else fails the running test with the dialog's title and text.

#include "kit/dialogs.h"

#include <QList>
#include <QQueue>
#include <QString>
#include <functional>

namespace trellmar::test {

struct Shown {
    QString text;
    QString title;
    MsgIcon icon;
};

class ScriptedDialogs final : public Dialogs {
public:
    ~ScriptedDialogs() override;

    // Declares the next message box the test expects, by its text.
    ScriptedDialogs &expect(const QString &text)
    {
        expectedMessages.enqueue(text);
        return *this;
    }

    QList<Shown> messages;
    QList<QString> prompts;
    QQueue<QString> expectedMessages;
    QQueue<std::optional<QString>> inputAnswers;
    QQueue<std::optional<QString>> openAnswers;
    QQueue<std::optional<QString>> saveAnswers;
    QQueue<bool> questionAnswers;
    QQueue<SaveChoice> saveChoices;
    // The names the save dialogs were opened with.
    QList<QString> saveSuggestions;
    int openCalls = 0;
    int saveCalls = 0;
    // Runs inside message(), question() and saveOrDiscard(), while the caller waits for the box
    // to close: what happens while it is open.
    std::function<void(const Shown &)> onMessage;
    // Runs inside a save dialog, before it answers: what happens while it is open.
    std::function<void()> onSaveDialog;

    void message(QWidget *, const QString &text, const QString &title, MsgIcon icon) override;
    bool question(QWidget *, const QString &text, const QString &title) override;
    std::optional<QString> inputBox(QWidget *, const QString &prompt, const QString &title, const QString &) override;
    SaveChoice saveOrDiscard(QWidget *, const QString &text, const QString &title) override;
    std::optional<QString> openFileName(QWidget *) override;
    std::optional<QString> saveFileName(QWidget *, const QString &suggested = {}) override;
};

} // namespace trellmar::test
