// Modify's checks and the texts the Parameters window shows.
#include "params/parameter_entries.h"

#include <QTest>

using namespace trellmar;

using Texts = std::array<QString, ParaCount>;
// Registers the twelve-text array with Qt's meta-type system so QVariant and QTest data can carry
// it as one value.
Q_DECLARE_METATYPE(Texts)

namespace {

// Titles are listed in entry order, so entry i is reported under Titles[i]; the tests compare them
// character for character, spaces included.
const Texts Titles = {"Coarse Control Up:", "Coarse Control Down:", "Fine Control Up:", "Fine Control Down:",
                      "Oil Level Alarm:",   "Alarm Hysteresis:",    "Pulse Delay:",     "Pressure @4mA:",
                      "Pressure @20mA:",    "Pressure Low :",       "Pressure Pump ON:", "Pressure Pump OFF:"};

// Every entry inside its limits.
Texts valid() { return {"3.5", "3.5", "0.5", "0.5", "20.0", "5.0", "40", "0", "100", "10", "20", "80"}; }

} // namespace

// Covers how the twelve entries of the Parameters window are turned into texts, how Modify checks
// typed texts and rewrites the boxes, and how checked values are committed to a ParameterSet.
class TestParamsEntries : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void shownTexts()
    {
        // Fields that are not set here keep their defaults; t[1] expects "0.0" for them.
        ParameterSet p;
        p.CoarseControlUp = 35;
        p.FineControlDn = 1;
        p.OilLevelAlarm = 1000;
        p.PulseDelay = 175;
        p.PressurePumpOff = 200;
        p.pswd = {0, 4, 0, 9};
        // The first six entries are shown in tenths with one decimal and the rest as whole
        // numbers: 35 becomes "3.5", 1 becomes "0.1", 1000 becomes "100.0", and 175 stays "175".
        const Texts t = ParaTexts(p);
        QCOMPARE(t[0], "3.5");
        QCOMPARE(t[1], "0.0");
        QCOMPARE(t[3], "0.1");
        QCOMPARE(t[4], "100.0");
        QCOMPARE(t[6], "175");
        QCOMPARE(t[11], "200");
        // The four digits are joined as characters, so the leading zero of {0, 4, 0, 9} is kept in
        // "0409".
        QCOMPARE(PasswordText(p), "0409");
    }

    // One entry changed from a valid set: what the box shows afterwards, the value kept,
    // and the message (empty when it passes).
    void entry_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("rewritten");
        // The value kept is in the field's own units: tenths for the first six entries. The column
        // is only read for rows that pass.
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("title"); // empty: accepted

        // 12.34 is 123.4 tenths, which rounds to 123, and the box is rewritten with one decimal as
        // "12.3".
        QTest::newRow("12.34 rounds to 123") << 0 << "12.34" << "12.3" << 123 << "";
        QTest::newRow("0.04 rounds to 0, below 1") << 0 << "0.04" << "0.0" << -1 << "Coarse Control Up:";
        QTest::newRow("25 is 250, above 200") << 0 << "25" << "25.0" << -1 << "Coarse Control Up:";
        // 0.25 is 2.5 tenths and rounds down to the even 2; in the next row 0.35 is 3.5 tenths and
        // rounds up to the even 4.
        QTest::newRow("halves to even: 0.25 -> 2") << 2 << "0.25" << "0.2" << 2 << "";
        QTest::newRow("halves to even: 0.35 -> 4") << 2 << "0.35" << "0.4" << 4 << "";
        // 100 is 1000 tenths, Oil Level Alarm's upper limit, and a value equal to the limit
        // passes.
        QTest::newRow("upper limit 100.0 accepted") << 4 << "100" << "100.0" << 1000 << "";
        QTest::newRow("90.1 above 90.0") << 5 << "90.1" << "90.1" << -1 << "Alarm Hysteresis:";
        QTest::newRow("blank is not a number") << 1 << "" << "" << -1 << "Coarse Control Down:";
        // 4000 is 40000 tenths, which is past 32767, the largest 16-bit value. It is refused, not
        // wrapped around.
        QTest::newRow("16-bit overflow is out of range") << 4 << "4000" << "4000.0" << -1 << "Oil Level Alarm:";
        QTest::newRow("huge is out of range") << 6 << "99999999" << "99999999" << -1 << "Pulse Delay:";
        // Blanks around the number are dropped from the rewritten text as well.
        QTest::newRow("leading blanks skipped") << 6 << "  12" << "12" << 12 << "";
        QTest::newRow("blanks after it too") << 6 << "12 \t" << "12" << 12 << "";
        QTest::newRow("sign and bare point") << 2 << "+.5" << "0.5" << 5 << "";
        // Pulse Delay's lower limit is 5. Rounding happens before the limit check, so 4.5 rounds
        // to the even 4 and is refused, while 5.5 rounds to 6 and passes.
        QTest::newRow("pulse delay below 5") << 6 << "4" << "4" << -1 << "Pulse Delay:";
        QTest::newRow("pulse delay rounds 4.5 to 4") << 6 << "4.5" << "4" << -1 << "Pulse Delay:";
        QTest::newRow("pulse delay rounds 5.5 to 6") << 6 << "5.5" << "6" << 6 << "";
        // A number only when the whole text is one; what is not stays as typed.
        QTest::newRow("7abc is not a number") << 6 << "7abc" << "7abc" << -1 << "Pulse Delay:";
        QTest::newRow("comma is not a decimal point") << 6 << "7,9" << "7,9" << -1 << "Pulse Delay:";
        QTest::newRow("two points") << 0 << "1.2.3" << "1.2.3" << -1 << "Coarse Control Up:";
        QTest::newRow("hex is not a number") << 6 << "0x10" << "0x10" << -1 << "Pulse Delay:";
        QTest::newRow("inf is not a number") << 6 << "inf" << "inf" << -1 << "Pulse Delay:";
        QTest::newRow("nan is not a number") << 6 << "nan" << "nan" << -1 << "Pulse Delay:";
        // A text that reads as a number is rewritten even when it is refused, so the box shows
        // "800".
        QTest::newRow("exponent read in full: 8e2 is 800") << 6 << "8e2" << "800" << -1 << "Pulse Delay:";
        QTest::newRow("exponent within limits: 1.5E1") << 6 << "1.5E1" << "15" << 15 << "";
        QTest::newRow("exponent in tenths: 1e1 is 10.0") << 4 << "1e1" << "10.0" << 100 << "";
        QTest::newRow("characters after an exponent") << 6 << "8e2x" << "8e2x" << -1 << "Pulse Delay:";
        QTest::newRow("cut exponent") << 6 << "8e" << "8e" << -1 << "Pulse Delay:";
        // Unlike 25 or 8e2, a value this large is refused without being rewritten.
        QTest::newRow("1e300 is out of range, as typed") << 0 << "1e300" << "1e300" << -1 << "Coarse Control Up:";
        QTest::newRow("beyond a double") << 6 << "1e400" << "1e400" << -1 << "Pulse Delay:";
        // The pressure rows show the bounds that are kept: @4mA accepts 0, @20mA refuses 9, Low
        // refuses 0, Pump OFF refuses 201, and no pressure may be negative.
        QTest::newRow("Pressure @4mA accepts 0") << 7 << "0" << "0" << 0 << "";
        QTest::newRow("Pressure @20mA rejects 9") << 8 << "9" << "9" << -1 << "Pressure @20mA:";
        QTest::newRow("Pressure Low rejects 0") << 9 << "0" << "0" << -1 << "Pressure Low :";
        QTest::newRow("Pressure Pump OFF 201") << 11 << "201" << "201" << -1 << "Pressure Pump OFF:";
        QTest::newRow("negative") << 10 << "-3" << "-3" << -1 << "Pressure Pump ON:";
    }
    void entry()
    {
        QFETCH(int, index);
        QFETCH(QString, typed);
        QFETCH(QString, rewritten);
        QFETCH(int, stored);
        QFETCH(QString, title);
        // Starting from a valid set means the one changed entry is the only possible source of a
        // message.
        Texts t = valid();
        t[index] = typed;
        // The password "1234" passes, so any message here comes from the entry under test.
        const EntryCheck c = CheckEntries(t, "1234", Titles);
        // The rewritten text is checked on both outcomes, since Modify rewrites the box whether
        // the value is kept or not.
        QCOMPARE(c.rewritten[index], rewritten);
        if (title.isEmpty()) {
            QVERIFY(c.ok());
            QCOMPARE(int(*c.value[index]), stored);
        } else {
            QCOMPARE(c.messages.size(), std::size_t(1));
            // A message names its text, the title of the failing entry and the entry's index.
            QCOMPARE(c.messages[0], (EntryMessage{"Parameter Out of Range", title, index}));
            // A refused entry has no value, so the caller cannot commit it by mistake.
            QVERIFY(!c.value[index]);
        }
    }

    void password_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QStringList>("messages");
        const QString numeric = "Password has to be numeric";
        const QString length = "Password has to be of 4 numericals";
        QTest::newRow("four digits") << "0409" << QStringList{};
        QTest::newRow("three characters") << "123" << QStringList{length};
        QTest::newRow("five characters") << "12345" << QStringList{length};
        QTest::newRow("empty") << "" << QStringList{length};
        // Each non-digit character gets its own message, so "1a2b" gives two.
        QTest::newRow("two letters, two messages") << "1a2b" << QStringList{numeric, numeric};
        // '/' and ':' sit just below '0' and just above '9' in ASCII, so these two rows test both
        // ends of the digit range.
        QTest::newRow("slash is below 0") << "/123" << QStringList{numeric};
        QTest::newRow("colon is above 9") << "123:" << QStringList{numeric};
        QTest::newRow("blank") << "12 4" << QStringList{numeric};
    }
    void password()
    {
        QFETCH(QString, password);
        QFETCH(QStringList, messages);
        // The entries are all valid, so every message must come from the password.
        const EntryCheck c = CheckEntries(valid(), password, Titles);
        QStringList shown;
        for (const auto &msg : c.messages) {
            // Password messages belong to no box, so they carry the title "Invalid Password" and
            // the entry index -1.
            QCOMPARE(msg.title, "Invalid Password");
            QCOMPARE(msg.entry, -1);
            shown << msg.text;
        }
        QCOMPARE(shown, messages);
        // When the password passes, its digits are kept as numbers 0 to 9: "0409" becomes {0, 4,
        // 0, 9}.
        if (messages.isEmpty())
            QCOMPARE(c.pswd, (std::array<uint8_t, 4>{0, 4, 0, 9}));
    }

    // All checks run to the end, in entry order, the password last.
    void messagesInOrder()
    {
        Texts t = valid();
        // "25" is 250 tenths, over the limit of 200. "1" is under Pulse Delay's 5, and "0" is
        // refused for Pressure Pump OFF.
        t[0] = "25";
        t[6] = "1";
        t[11] = "0";
        // "12" is only two characters, so it adds the length message after the three entry
        // messages.
        const EntryCheck c = CheckEntries(t, "12", Titles);
        QCOMPARE(c.messages.size(), std::size_t(4));
        QCOMPARE(c.messages[0].title, "Coarse Control Up:");
        QCOMPARE(c.messages[1].title, "Pulse Delay:");
        QCOMPARE(c.messages[2].title, "Pressure Pump OFF:");
        QCOMPARE(c.messages[3].text, "Password has to be of 4 numericals");
        // Entry 1 is valid and still gets a value, even though entry 0 failed before it.
        QVERIFY(c.value[1]); // the others are still judged
    }

    void commitLeavesCalibration()
    {
        ParameterSet p;
        // The calibration fields are set to non-zero values so that any overwrite by CommitEntries
        // would show.
        p.SPZero = 111;
        p.Cout75 = 222;
        p.PRSpan = 333;
        std::array<int16_t, ParaCount> v = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        // The arguments are the twelve values, the password digits, the two fail modes and whether
        // the level switch is on.
        CommitEntries(p, v, {1, 2, 3, 4}, 2, 1, true);
        QCOMPARE(p.SPZero, 111);
        QCOMPARE(p.Cout75, 222);
        QCOMPARE(p.PRSpan, 333);
        // ParaFields reads the twelve entry fields back in entry order, so it must equal what was
        // committed.
        QCOMPARE(ParaFields(p), v);
        QCOMPARE(p.SPFail, 2);
        QCOMPARE(p.PVFail, 1);
        // A level switch passed as true is stored as 1, and as false it is stored as 0, as the
        // second commit shows.
        QCOMPARE(p.LevelSwOpt, 1);
        QCOMPARE(p.pswd, (std::array<uint8_t, 4>{1, 2, 3, 4}));
        CommitEntries(p, v, {1, 2, 3, 4}, 0, 0, false);
        QCOMPARE(p.LevelSwOpt, 0);
    }
};

// The suite runs without a GUI application; the .moc include is needed because Q_OBJECT is
// declared in this .cpp.
QTEST_GUILESS_MAIN(TestParamsEntries)
#include "test_params_entries.moc"
