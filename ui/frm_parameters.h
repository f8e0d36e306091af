#pragma once
// The Parameters window: shows the controller's parameter set, checks what the technician
// types, and hands over the set to write (Modify) or upload; also saves, loads and compares
// parameter files. It never changes what was read.

#include "control/parameter_exchange.h"
#include "kit/dialogs.h"
#include "params/json_reader.h"
#include "params/parameter_entries.h"
#include "params/parameter_file.h"

#include <QDialog>
#include <array>
#include <optional>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QCheckBox;
class QPushButton;
class QRadioButton;

namespace trellmar {

class frmParameters : public QDialog {
    Q_OBJECT
public:
    frmParameters(Dialogs &dialogs, QWidget *parent = nullptr);

    // Fills every control from the set read from `unit`; run before each showing. When the
    // controller's set could not be read (`read` is null) there is nothing to show, modify or
    // compare: the boxes stay empty, Modify, Save and Compare are off, and only a loaded file
    // can be uploaded, as a whole block. `previous`: the unit's block as it was before the last
    // write to it, which Restore Previous writes back.
    void Form_Load(const Identity &unit, const ParameterSet *read, const ParameterSet *previous = nullptr);

    // What the technician asked to write when the window closed with Modify or Upload.
    struct Wanted {
        ParameterSet set;
        ParameterExchange::Kind kind = ParameterExchange::Kind::Modify;
    };
    const std::optional<Wanted> &wanted() const { return m_wanted; }

    // The controller connected now is `now`: when it is not the unit the values were read from,
    // the window says so and offers no write.
    void unitChanged(const Identity &now);

    // The value of a key (or a path of keys joined by eDlim) in an object text; empty when
    // the text is unreadable or the key is missing.
    QString JsonGet(const QString &eKey, const QString &eJsonString, const QString &eDlim);

    bool ParametersRead = true; // this opening shows a set read from the controller
    bool Simulated = false;     // the unit is a simulated controller: saved files say so

    // Kept for as long as the window object lives, across openings.
    std::array<int16_t, ParaCount> ParaMin{}, ParaMax{}, ParaValue{};
    QString JsonText;
    FileValues FileValue;
    JsonReader reader; // LastJsonText and JsonObject

    Dialogs &dialogs;
    FileDialog cdia;

    // --- controls ---
    QGroupBox *Frame1, *Frame2, *Frame3, *Frame4;
    std::array<QLabel *, 10> Label1;
    QLabel *Label2, *Label3, *Label4, *Label5, *Label6;
    std::array<QLineEdit *, ParaCount> txtPara;
    QRadioButton *optLS, *optLT;
    QComboBox *cmbSPFail, *cmbPVFail;
    QLineEdit *txtPassWord;
    QCheckBox *chkShowCode; // shows the access code, and saves it in clear
    QPushButton *cmdUpdate, *cmdLoad, *cmdSave, *cmdModify, *cmdCancel;
    QPushButton *cmdCompare; // "Compare with File…"
    QPushButton *cmdRestore; // "Restore Previous": the block as it was before the last write
    QLabel *lblOtherUnit;    // shown when another unit is connected than the values came from

    // A fail-mode box: the three entries select 0 to 2; a code from 3 to 255 shows as its
    // number in a fourth entry and is kept as it is unless another entry is picked.
    static bool setFailMode(QComboBox *box, long long code);
    static uint8_t failMode(const QComboBox *box);

public Q_SLOTS:
    void cmdModify_Click();
    void cmdCancel_Click();
    void cmdSave_Click();
    void cmdLoad_Click();
    void cmdUpdate_Click();
    void cmdCompare_Click();
    void cmdRestore_Click();

protected:
    // Every way of closing ends here.
    void done(int result) override;

private:
    void Form_QueryUnload();
    std::array<QString, ParaCount> labelCaptions() const;
    // The set the window shows: the boxes, fail modes, level option and password checked as
    // Modify checks them, over the controller's calibration. The boxes are rewritten as Modify
    // rewrites them; nullopt, after saying which entries were refused, when any is.
    std::optional<ParameterSet> shownSet();
    // Reads a parameter file's values as Load reads them; nullopt, after saying why (in a box
    // titled `title`), when the file cannot be read or holds no parameter list.
    std::optional<FileValues> readParameterFile(const QString &path, const QString &title, QString *objectText);
    // Captions are set at designed widths; a font wider than the designed one would cut them.
    void fitCaptions();
    // Lists what writing `set` over the set as read would change and asks, after `preface`;
    // false, after saying so, when it changes nothing.
    bool confirmChanges(const ParameterSet &set, const QString &action, const QString &preface = {});
    QString fieldName(const ParameterField &f) const;

    Identity m_unit;
    ParameterSet m_read; // the controller's set as read when the window opened
    std::optional<ParameterSet> m_previous;
    std::optional<Wanted> m_wanted;
};

} // namespace trellmar
