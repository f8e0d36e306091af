#pragma once
// Every message box, input box and file dialog goes through this seam, so tests can script
// the answers and read what the technician was told.

#include <QString>
#include <optional>

class QWidget;

namespace trellmar {

enum class MsgIcon { Information, Exclamation, Question };

// The answer to "save this before it is lost?".
enum class SaveChoice { Save, Discard, Cancel };

class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual void message(QWidget *parent, const QString &text, const QString &title, MsgIcon icon) = 0;
    // A question answered Yes (true) or No.
    virtual bool question(QWidget *parent, const QString &text, const QString &title) = 0;
    // nullopt when the technician cancels.
    virtual std::optional<QString> inputBox(QWidget *parent, const QString &prompt,
                                            const QString &title, const QString &text) = 0;
    // Save, Discard or Cancel.
    virtual SaveChoice saveOrDiscard(QWidget *parent, const QString &text, const QString &title) = 0;
    virtual std::optional<QString> openFileName(QWidget *parent) = 0;
    // `suggested`: the file name the dialog starts with, if any.
    virtual std::optional<QString> saveFileName(QWidget *parent, const QString &suggested = {}) = 0;

    // The outcome of an acknowledged exchange: success first, then, independently, failure;
    // with neither, that the controller did not confirm the change.
    void outcome(QWidget *parent, bool ok, bool fail, const QString &title, const QString &okText,
                 const QString &failText, const QString &unconfirmedText)
    {
        if (ok)
            message(parent, okText, title, MsgIcon::Information);
        if (fail)
            message(parent, failText, title, MsgIcon::Exclamation);
        if (!ok && !fail)
            message(parent, unconfirmedText, title, MsgIcon::Exclamation);
    }
};

// The real dialogs.
class QtDialogs final : public Dialogs {
public:
    void message(QWidget *parent, const QString &text, const QString &title, MsgIcon icon) override;
    bool question(QWidget *parent, const QString &text, const QString &title) override;
    std::optional<QString> inputBox(QWidget *parent, const QString &prompt, const QString &title,
                                    const QString &text) override;
    SaveChoice saveOrDiscard(QWidget *parent, const QString &text, const QString &title) override;
    std::optional<QString> openFileName(QWidget *parent) override;
    std::optional<QString> saveFileName(QWidget *parent, const QString &suggested = {}) override;
};

// The common-dialog object: remembers the file name chosen last in either dialog.
// A cancel returns false and keeps the old name; callers then read or write nothing.
class FileDialog {
public:
    explicit FileDialog(Dialogs &d) : m_dialogs(d) {}
    bool ShowSave(QWidget *parent);
    bool ShowOpen(QWidget *parent);
    QString FileName;

private:
    Dialogs &m_dialogs;
};

} // namespace trellmar
