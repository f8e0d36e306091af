#pragma once
// A Dialogs that records every message and answers from queues, for tests.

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
    QList<Shown> messages;
    QList<QString> prompts;
    // nullopt answers are cancels. An empty queue cancels too.
    QQueue<std::optional<QString>> inputAnswers;
    QQueue<std::optional<QString>> openAnswers;
    QQueue<std::optional<QString>> saveAnswers;
    int openCalls = 0;
    int saveCalls = 0;
    // Runs inside message(), while the caller waits for the box to close.
    std::function<void(const Shown &)> onMessage;

    void message(QWidget *, const QString &text, const QString &title, MsgIcon icon) override
    {
        messages.append({text, title, icon});
        if (onMessage)
            onMessage(messages.last());
    }
    std::optional<QString> inputBox(QWidget *, const QString &prompt, const QString &, const QString &) override
    {
        prompts.append(prompt);
        return inputAnswers.isEmpty() ? std::nullopt : inputAnswers.dequeue();
    }
    std::optional<QString> openFileName(QWidget *) override
    {
        ++openCalls;
        return openAnswers.isEmpty() ? std::nullopt : openAnswers.dequeue();
    }
    std::optional<QString> saveFileName(QWidget *) override
    {
        ++saveCalls;
        return saveAnswers.isEmpty() ? std::nullopt : saveAnswers.dequeue();
    }
};

} // namespace trellmar::test
