// Comparing a parameter file with the controller's set: which keys differ, how their values
// read, the identity kept apart from the values, the text the technician is shown, and the
// reading of a file's bytes into its values.
#include "params/parameter_compare.h"

#include "support/parameter_sets.h"

#include <QTest>

using namespace trellmar;

namespace {

// The set every comparison runs against is the typical test set with SPFail moved to 1, so the
// fail-mode rows have a known controller side, "Up Valve ON (1)".
ParameterSet controllerSet()
{
    ParameterSet p = test::typicalParameterSet();
    p.SPFail = 1;
    return p;
}

// Braced in the order VersionNo, ModelNo, SerialNo, as the identity rows bear out: the controller
// is V213, EH40-1200 and A107.
const Identity Controller{QStringLiteral("V213"), QStringLiteral("EH40-1200"), QStringLiteral("A107")};

// The values of a file saved from the controller, read back as Load reads them.
FileValues savedValues(const ParameterSet &p = controllerSet())
{
    JsonReader reader;
    // ParameterFileText writes the set under this identity, ParameterFileRecord turns that into
    // the file's bytes, and ParameterFileValues parses them with the reader; the result tests
    // false when the bytes are refused.
    const auto values = ParameterFileValues(
        ParameterFileRecord(ParameterFileText(Controller.ModelNo, Controller.SerialNo, Controller.VersionNo, p)), reader);
    // A refused read returns default FileValues instead of failing here; sameFileHasNoDifference
    // checks that SPZero reads 812, so a file that was not read cannot pass as one with no
    // differences.
    return values ? *values : FileValues{};
}

void set(FileValues &v, const char *key, const QString &value)
{
    // fileValueIndex gives a negative index for a key it does not know. QVERIFY2 returns from this
    // helper only, so the calling test goes on, but the failure is recorded with the key as its
    // message.
    const int k = fileValueIndex(key);
    QVERIFY2(k >= 0, key);
    v[k] = value;
}

QStringList lines(const std::vector<KeyDifference> &ds)
{
    // One DifferenceLine per difference, kept in the comparison's own order, so the expected lists
    // also check that order.
    QStringList out;
    for (const KeyDifference &d : ds)
        out << DifferenceLine(d);
    return out;
}

} // namespace

class TestParamsCompare : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sameFileHasNoDifference()
    {
        const FileValues v = savedValues();
        QCOMPARE(v[fileValueIndex("SPZero")], "812"); // the file really was read
        // The same set and identity the file was written from.
        const ParameterComparison c = CompareParameters(v, Controller, controllerSet());
        QVERIFY(c.identity.empty());
        QVERIFY(c.values.empty());
        QVERIFY(!c.valuesDiffer());
        // The text for a comparison with nothing in either list.
        QCOMPARE(ComparisonText(c), "No differences.");
    }

    // One key of the file changed: whether it differs, and how both values read.
    void oneKey_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("line"); // empty: no difference
        // CoarseControlUp is held in tenths, so the controller's stored 35 reads 3.5. The file's
        // text is taken as a number, so 35.0 and 3.5e1 are both the stored 35.
        QTest::newRow("35.0 is 35") << "CoarseControlUp" << "35.0" << "";
        QTest::newRow("3.5e1 is 35") << "CoarseControlUp" << "3.5e1" << "";
        // Blanks around the number are ignored, so " 40 " equals PulseDelay's 40.
        QTest::newRow("blanks around a number") << "PulseDelay" << " 40 " << "";
        // The file's number is rounded to what the field would store: 35.4 becomes 35 and matches
        // the controller, while 35.6 becomes 36, is listed, and is shown as 3.6 (36).
        QTest::newRow("35.4 is written as 35") << "CoarseControlUp" << "35.4" << "";
        QTest::newRow("35.6 is written as 36") << "CoarseControlUp" << "35.6"
                                               << "CoarseControlUp: file 3.6 (36), controller 3.5 (35)";
        // The file holds stored units, not tenths: 40 there is shown as 4.0, with the stored 40
        // after it in brackets.
        QTest::newRow("tenths with the stored value") << "CoarseControlUp" << "40"
                                                      << "CoarseControlUp: file 4.0 (40), controller 3.5 (35)";
        // OilLevelAlarm is also in tenths: the file's 1000 reads 100.0 and the controller's 200
        // reads 20.0.
        QTest::newRow("oil level alarm") << "OilLevelAlarm" << "1000"
                                         << "OilLevelAlarm: file 100.0 (1000), controller 20.0 (200)";
        // Whole-number fields show the number alone, with no stored value in brackets; a negative
        // file value reads as it is.
        QTest::newRow("whole number") << "PulseDelay" << "77" << "PulseDelay: file 77, controller 40";
        QTest::newRow("pressure") << "PressurePumpOff" << "-120" << "PressurePumpOff: file -120, controller 120";
        // Keys kept out of the window, like the calibrations SPZero and Cout75, are compared like
        // any other.
        QTest::newRow("calibration, not shown in the window") << "SPZero" << "900" << "SPZero: file 900, controller 812";
        QTest::newRow("output calibration") << "Cout75" << "13201" << "Cout75: file 13201, controller 13200";
        // A fail mode in the list is named, with its number in brackets; a number beyond the list,
        // like 9, is shown bare.
        QTest::newRow("fail mode by name") << "SPFail" << "2"
                                           << "SPFail: file Down Valve ON (2), controller Up Valve ON (1)";
        QTest::newRow("fail mode beyond the list") << "PVFail" << "9" << "PVFail: file 9, controller Down Valve ON (2)";
        QTest::newRow("level option") << "LevelSwOpt" << "0"
                                      << "LevelSwOpt: file Level Transmitter (0), controller Level Switch (1)";
        // The password is compared as text, so 409 differs from 0409 even though the numbers are
        // equal.
        QTest::newRow("password") << "pswd" << "0419" << "pswd: file 0419, controller 0409";
        QTest::newRow("password compares as text") << "pswd" << "409" << "pswd: file 409, controller 0409";
        // An empty value is shown as (no value), and the difference is marked missing.
        QTest::newRow("no value") << "PulseDelay" << "" << "PulseDelay: file (no value), controller 40";
        QTest::newRow("no password") << "pswd" << "" << "pswd: file (no value), controller 0409";
        // Text that does not read fully as a number is listed as written and marked (not a
        // number).
        QTest::newRow("text after the number") << "PulseDelay" << "40abc"
                                               << "PulseDelay: file 40abc (not a number), controller 40";
        // A number too large for any field is listed with its text as written and counts as a
        // difference.
        QTest::newRow("beyond any field") << "SPSpan" << "1e300" << "SPSpan: file 1e300, controller 4010";
    }
    void oneKey()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, line);
        // Each row starts from a fresh saved file, so only the row's key can differ.
        FileValues v = savedValues();
        set(v, qPrintable(key), value);
        const ParameterComparison c = CompareParameters(v, Controller, controllerSet());
        // No identity key was touched, so the identity list stays empty.
        QVERIFY(c.identity.empty());
        QCOMPARE(lines(c.values), line.isEmpty() ? QStringList() : QStringList{line});
        QCOMPARE(c.valuesDiffer(), !line.isEmpty());
        if (!line.isEmpty()) {
            const KeyDifference &d = c.values.front();
            QCOMPARE(d.key, key);
            // fileValue keeps the file's text as written, not the rounded number.
            QCOMPARE(d.fileValue, value);
            QCOMPARE(d.missing, value.isEmpty());
            // Value differences point at their ParameterField; identity differences carry none, as
            // identityApart checks.
            QVERIFY(d.field);
            // The field's key is a C string, wrapped so it can be compared with the QString key.
            QCOMPARE(QLatin1String(d.field->key), key);
        }
    }

    // Every field of the block is compared, each under its own key with the controller's value
    // as a saved file holds it.
    void everyFieldIsCompared()
    {
        const ParameterSet p = controllerSet();
        for (const ParameterField &f : ParameterFields) {
            // Each field gets a fresh file, so exactly one key differs per pass.
            FileValues v = savedValues();
            const int k = fileValueIndex(f.key);
            const QString mine = v[k];
            // Numbers are moved by 3 in stored units, for example 35 to 38. The password compares
            // as text, so it is given a fixed code instead.
            v[k] = f.kind == ParameterField::Kind::Password ? QStringLiteral("1111") : QString::number(mine.toInt() + 3);
            const ParameterComparison c = CompareParameters(v, Controller, p);
            QVERIFY2(c.values.size() == 1, f.key);
            QCOMPARE(c.values[0].key, QLatin1String(f.key));
            // controllerValue is the controller's value written as a saved file holds it, the same
            // text this pass started from.
            QCOMPARE(c.values[0].controllerValue, mine);
        }
    }

    void differencesInFileOrder()
    {
        FileValues v = savedValues();
        set(v, "Cout75", "1");
        set(v, "PulseDelay", "41");
        set(v, "SPZero", "0");
        set(v, "CoarseControlDn", "31");
        // The keys were edited in the order Cout75, PulseDelay, SPZero, CoarseControlDn, but they
        // are listed below by their place among the file's keys, so the edit order is not kept.
        const ParameterComparison c = CompareParameters(v, Controller, controllerSet());
        QCOMPARE(lines(c.values), (QStringList{"SPZero: file 0, controller 812",
                                               "CoarseControlDn: file 3.1 (31), controller 3.0 (30)",
                                               "PulseDelay: file 41, controller 40", "Cout75: file 1, controller 13200"}));
        // The heading counts the differences, here 4 with the plural "values differ"; a single
        // difference reads "1 value differs", as in identityApart.
        QCOMPARE(ComparisonText(c), "4 values differ between the file and the controller:\n"
                                    "SPZero: file 0, controller 812\n"
                                    "CoarseControlDn: file 3.1 (31), controller 3.0 (30)\n"
                                    "PulseDelay: file 41, controller 40\n"
                                    "Cout75: file 1, controller 13200");
    }

    // Another unit's or firmware's file: said apart from the values, never counted as one.
    void identityApart_data()
    {
        QTest::addColumn<QString>("modelNo");
        QTest::addColumn<QString>("serialNo");
        QTest::addColumn<QString>("versionNo");
        QTest::addColumn<bool>("pulseDelayToo");
        QTest::addColumn<QString>("text");
        // Only the serial number differs, so the text has the another-unit heading with that line,
        // then a blank line, then the values reported on their own.
        QTest::newRow("another serial number")
            << "EH40-1200" << "B212" << "V213" << false
            << "The file was saved from another unit:\n"
               "SerialNo: file B212, controller A107\n\n"
               "No differences in the parameter values.";
        // The model is compared with its case kept, so eh40-1200 counts as another unit, while the
        // one value difference is counted separately.
        QTest::newRow("model in another case, and a value")
            << "eh40-1200" << "A107" << "V213" << true
            << "The file was saved from another unit:\n"
               "ModelNo: file eh40-1200, controller EH40-1200\n\n"
               "1 value differs between the file and the controller:\n"
               "PulseDelay: file 41, controller 40";
        // When only the version differs, the text gets the firmware heading, not the another-unit
        // one.
        QTest::newRow("other firmware only")
            << "EH40-1200" << "A107" << "V200" << false
            << "The file was saved under other firmware:\n"
               "VersionNo: file V200, controller V213\n\n"
               "No differences in the parameter values.";
        // An empty model and an empty serial both read (no value), listed as ModelNo, then
        // SerialNo.
        QTest::newRow("no identity in the file")
            << "" << "" << "V213" << false
            << "The file was saved from another unit:\n"
               "ModelNo: file (no value), controller EH40-1200\n"
               "SerialNo: file (no value), controller A107\n\n"
               "No differences in the parameter values.";
    }
    void identityApart()
    {
        QFETCH(QString, modelNo);
        QFETCH(QString, serialNo);
        QFETCH(QString, versionNo);
        QFETCH(bool, pulseDelayToo);
        QFETCH(QString, text);
        FileValues v = savedValues();
        set(v, "ModelNo", modelNo);
        set(v, "SerialNo", serialNo);
        set(v, "VersionNo", versionNo);
        if (pulseDelayToo)
            set(v, "PulseDelay", "41");
        const ParameterComparison c = CompareParameters(v, Controller, controllerSet());
        // Identity differences never make the values differ.
        QCOMPARE(c.valuesDiffer(), pulseDelayToo);
        // Another unit means the model or the serial differs, compared exactly; the version plays
        // no part.
        QCOMPARE(c.otherUnit(), modelNo != Controller.ModelNo || serialNo != Controller.SerialNo);
        for (const KeyDifference &d : c.identity)
            QVERIFY(!d.field);
        QCOMPARE(ComparisonText(c), text);
    }

    void fileValuesFromBytes()
    {
        JsonReader reader;
        QString why, text;
        const QByteArray object = ParameterFileText(u"EH40-1200", u"A107", u"V213", controllerSet());
        // why and text are optional out-parameters.
        const auto values = ParameterFileValues(ParameterFileRecord(object), reader, &why, &text);
        QVERIFY(values);
        // text receives the object itself, not the record built around it.
        QCOMPARE(text, QString::fromLatin1(object));
        QCOMPARE((*values)[fileValueIndex("ModelNo")], "EH40-1200");
        // The password keeps its leading zero as text.
        QCOMPARE((*values)[fileValueIndex("pswd")], "0409");
        QCOMPARE((*values)[fileValueIndex("PressurePumpOff")], "120");
        // A successful read leaves why empty.
        QVERIFY(why.isEmpty());

        // Keys a hand-made file lacks read as empty; the file is still a parameter list.
        const auto some = ParameterFileValues("\"{'PulseDelay': '41'}\"\r\n", reader, &why);
        QVERIFY(some);
        QCOMPARE((*some)[fileValueIndex("PulseDelay")], "41");
        // A key the file lacks reads as an empty string, the same as an empty value.
        QCOMPARE((*some)[fileValueIndex("SPZero")], "");
    }

    void fileValuesRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("why");
        const QString noList = "The parameter file does not hold a parameter list";
        // Empty input and input of only blanks and line ends get the same reason.
        QTest::newRow("empty") << QByteArray() << "The parameter file is empty";
        QTest::newRow("blank lines") << QByteArray(" \r\n\r\n") << "The parameter file is empty";
        // A broken value, a list where keys and values belong, and a call in place of a value are
        // all refused with one reason.
        QTest::newRow("broken syntax") << QByteArray("\"{'PulseDelay': }\"\r\n") << noList;
        QTest::newRow("a list") << QByteArray("\"[1, 2]\"\r\n") << noList;
        QTest::newRow("a call") << QByteArray("\"{'ModelNo': f()}\"\r\n") << noList;
        // The padding alone is MaxParameterFileBytes long, so the whole input is over that size,
        // and it is refused with the no-list reason.
        QTest::newRow("larger than a parameter file")
            << "\"{'PulseDelay': '41', 'x': '" + QByteArray(MaxParameterFileBytes, 'x') + "'}\"" << noList;
    }
    void fileValuesRefused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, why);
        JsonReader reader;
        // text is preset so the test can see that a refused read leaves it unwritten.
        QString said, text = QStringLiteral("untouched");
        // Raw bytes go straight to ParameterFileValues here, with no record built.
        QVERIFY(!ParameterFileValues(bytes, reader, &said, &text));
        QCOMPARE(said, why);
        QCOMPARE(text, "untouched");
    }
};

// QTEST_GUILESS_MAIN is enough because nothing here builds widgets.
QTEST_GUILESS_MAIN(TestParamsCompare)
#include "test_params_compare.moc"
