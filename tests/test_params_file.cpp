// Parameter files: the exact text Save writes, the record reader, the object-notation reader
// behind JsonGet (including hostile texts), what Load shows and what Upload takes: whole
// number texts within Modify's limits, for the settings or for the whole block.
#include "params/json_reader.h"
#include "params/parameter_entries.h"
#include "params/parameter_file.h"
#include "support/parameter_sets.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace trellmar;

namespace {

// Gives the typical set with one negative field so that signed output is tested. SampleText is the
// exact text this set saves to.
ParameterSet sample()
{
    ParameterSet p = test::typicalParameterSet();
    p.PressurePumpOff = -120; // a negative word: written with its sign
    return p;
}

// Keys are single-quoted and every value, numbers included, is a quoted string. The identity
// fields come first, and the password is written as four digit characters.
const QByteArray SampleText =
    "{'ModelNo': 'EH40-1200', 'SerialNo': 'A107', 'VersionNo': 'V213', 'SPZero': '812', 'SPSpan': '4010', "
    "'PVZero': '798', 'PVSpan': '3995', 'LVZero': '800', 'LVSpan': '4000', 'CoarseControlUp': '35', "
    "'CoarseControlDn': '30', 'FineControlUp': '5', 'FineControlDn': '4', 'OilLevelAlarm': '200', "
    "'AlarmHysteresis': '50', 'PulseDelay': '40', 'SPFail': '0', 'PVFail': '2', 'pswd': '0409', "
    "'CoutZero': '3300', 'CoutSpan': '16500', 'Cout25': '6600', 'Cout50': '9900', 'Cout75': '13200', "
    "'PRZero': '801', 'PRSpan': '3999', 'LevelSwOpt': '1', 'PressureValueLow': '0', 'PressureValueHigh': '160', "
    "'PressureLow': '10', 'PressurePumpOn': '60', 'PressurePumpOff': '-120'}";

// A fresh reader on each call means no text cached from an earlier call can affect the result; "."
// separates path steps.
QString get(const QString &key, const QString &text)
{
    JsonReader r;
    return r.JsonGet(key, text, ".");
}

// Fills FileValues in the order of FileValueKeys. A key that is absent reads as the empty string.
FileValues valuesOf(const QString &text)
{
    JsonReader r;
    FileValues v;
    for (int k = 0; k < FileValueCount; ++k)
        v[k] = r.JsonGet(QString::fromLatin1(FileValueKeys[k]), text, ".");
    return v;
}

// The sample with every field within its limits.
ParameterSet sound()
{
    // 120 lies within Pressure Pump OFF's limits, so every field of this set passes an upload.
    ParameterSet p = sample();
    p.PressurePumpOff = 120;
    return p;
}

// Every key of a file saved from a sound controller.
FileValues fullValues()
{
    // Saves a sound set and reads it back, so every key is present and within its limits; the
    // tests change one value of this at a time.
    return valuesOf(QString::fromLatin1(ParameterFileText(u"EH40-1200", u"A107", u"V213", sound())));
}

} // namespace

class TestParamsFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void savedTextByteForByte()
    {
        // The saved text must match SampleText byte for byte. ParameterFileRecord then encloses it
        // in double quotes and ends it with CR LF, making it one record.
        const QByteArray text = ParameterFileText(u"EH40-1200", u"A107", u"V213", sample());
        QCOMPARE(text, SampleText);
        QCOMPARE(ParameterFileRecord(text), '"' + SampleText + "\"\r\n");
    }

    void identityEscapes_data()
    {
        QTest::addColumn<QString>("identity");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("plain") << "EH40-1200" << QByteArray("EH40-1200");
        // Values are single-quoted, so a single quote inside one is escaped with a backslash.
        QTest::newRow("single quote") << "O'B1" << QByteArray("O\\'B1");
        QTest::newRow("backslash") << "A\\B" << QByteArray("A\\\\B");
        // The record itself is enclosed in double quotes, so a double quote is written as \x22 to
        // keep the record reader from stopping at it.
        QTest::newRow("double quote would end the record") << "A\"B" << QByteArray("A\\x22B");
        // Control characters are written as \x followed by two uppercase hex digits.
        QTest::newRow("control character") << QString("A\rB") << QByteArray("A\\x0DB");
        QTest::newRow("8-bit kept") << QString::fromLatin1("\xE9") << QByteArray("\xE9");
        QTest::newRow("beyond 8 bits") << QString(QChar(0x20AC)) << QByteArray("\\u20AC");
    }
    void identityEscapes()
    {
        QFETCH(QString, identity);
        QFETCH(QByteArray, written);
        QCOMPARE(EscapeIdentity(identity), written);
        // And the reader brings the string back unchanged, through the record reader too.
        const QByteArray file = ParameterFileRecord(ParameterFileText(identity, u"S", u"V", ParameterSet{}));
        const auto item = ReadDelimitedItem(file);
        QVERIFY(item);
        // JsonGet undoes every escape, so the value read equals the identity passed in.
        QCOMPARE(get("ModelNo", *item), identity);
    }

    void savedTextReadsBack()
    {
        const auto item = ReadDelimitedItem(ParameterFileRecord(SampleText));
        QVERIFY(item);
        const FileValues v = valuesOf(*item);
        // The FileValues order is not the saved key order: ModelNo is saved first but sits at
        // index 16, after SPZero, CoarseControlUp, PVFail and pswd.
        QCOMPARE(v[0], "812");
        QCOMPARE(v[6], "35");
        QCOMPARE(v[14], "2");
        QCOMPARE(v[15], "0409");
        QCOMPARE(v[16], "EH40-1200");
        QCOMPARE(v[23], "13200");
        // The negative value comes back with its sign.
        QCOMPARE(get("PressurePumpOff", *item), "-120");
    }

    void delimitedItem_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("item"); // "<none>": nothing to read
        // The enclosing quotes are stripped, and the commas inside a quoted record are kept.
        QTest::newRow("quoted record") << QByteArray("\"{'a': '1', 'b': '2'}\"\r\n") << "{'a': '1', 'b': '2'}";
        QTest::newRow("leading blanks and lines") << QByteArray("  \r\n\t\"x,y\"\r\n") << "x,y";
        // Without quotes, an item ends at the first comma, which would cut an object text in two.
        // This is why Save encloses the record in quotes.
        QTest::newRow("unquoted stops at comma") << QByteArray("{'a': '1', 'b': '2'}\r\n") << "{'a': '1'";
        // Blanks before the line end are dropped.
        QTest::newRow("unquoted stops at line end") << QByteArray("abc  \r\ndef") << "abc";
        // A quote that is never closed takes the rest of the file.
        QTest::newRow("unterminated quote runs to the end") << QByteArray("\"abc") << "abc";
        // Only the first item is read.
        QTest::newRow("text after the closing quote") << QByteArray("\"a\",\"b\"") << "a";
        // An empty or blank file yields no item, not an empty one.
        QTest::newRow("empty file") << QByteArray() << "<none>";
        QTest::newRow("blank file") << QByteArray(" \r\n") << "<none>";
    }
    void delimitedItem()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, item);
        const auto got = ReadDelimitedItem(file);
        if (item == "<none>")
            QVERIFY(!got);
        else
            QCOMPARE(got.value_or("<none>"), item);
    }

    void jsonGet_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        // The reader takes relaxed object notation: either quote style, bare keys, comments and
        // trailing commas. Values that are not strings are turned into text the way JavaScript
        // does, as the rows below show.
        QTest::newRow("single quoted") << "{'a': '1'}" << "a" << "1";
        QTest::newRow("double quoted") << "{\"a\": \"x\"}" << "a" << "x";
        QTest::newRow("bare key, number value") << "{a: 35}" << "a" << "35";
        QTest::newRow("number text 3.50") << "{a: 3.50}" << "a" << "3.5";
        QTest::newRow("negative number") << "{a: -5}" << "a" << "-5";
        QTest::newRow("exponent") << "{a: 1e21}" << "a" << "1e+21";
        // 1e21 is the point where the text switches to exponent form; below 1e-6 it does the same,
        // as in "1e-7".
        QTest::newRow("below 1e21 stays fixed") << "{a: 1e20}" << "a" << "100000000000000000000";
        QTest::newRow("small") << "{a: 0.000001}" << "a" << "0.000001";
        QTest::newRow("smaller") << "{a: 1e-7}" << "a" << "1e-7";
        // Hex and legacy octal numbers are read. "08" stays decimal because 8 is not an octal
        // digit.
        QTest::newRow("hex number") << "{a: 0x1F}" << "a" << "31";
        QTest::newRow("legacy octal") << "{a: 010}" << "a" << "8";
        QTest::newRow("08 is decimal") << "{a: 08}" << "a" << "8";
        QTest::newRow("true") << "{a: true}" << "a" << "true";
        // Null becomes "null" when it is the value itself, but an empty item inside an array.
        QTest::newRow("null") << "{a: null}" << "a" << "null";
        // The key is split on the delimiter, and each step goes one object deeper.
        QTest::newRow("nested path") << "{a: {b: {c: '7'}}}" << "a.b.c" << "7";
        QTest::newRow("nested object as text") << "{a: {b: 1}}" << "a" << "[object Object]";
        QTest::newRow("array as text") << "{a: [1, 'x', null, [2, 3]]}" << "a" << "1,x,,2,3";
        // When a key repeats, the last one wins.
        QTest::newRow("last of repeated keys") << "{a: 1, a: 2}" << "a" << "2";
        // A key that is absent, with a different case, or reached through a missing step reads as
        // the empty string.
        QTest::newRow("keys are case-sensitive") << "{A: 1}" << "a" << "";
        QTest::newRow("missing key") << "{a: 1}" << "b" << "";
        QTest::newRow("missing path step") << "{a: {b: 1}}" << "a.c.d" << "";
        // A path that goes through a string yields nothing, not a character or a property of the
        // string.
        QTest::newRow("path through a string") << "{a: 'x'}" << "a.b" << "";
        QTest::newRow("escaped quote and backslash") << R"({a: 'O\'B\\1'})" << "a" << R"(O'B\1)";
        QTest::newRow("escapes") << R"({a: 'x\ty\n\x41\u0042\101\0'})" << "a" << QString("x\ty\nABA") + QChar(0);
        // For an escape the reader does not know, the backslash is dropped and the character kept.
        QTest::newRow("other escaped character") << R"({a: '\q\"'})" << "a" << "q\"";
        QTest::newRow("comments and blanks") << "/* c */ { // x\n a : 1 \n}" << "a" << "1";
        QTest::newRow("trailing comma") << "{a: 1,}" << "a" << "1";
        // A numeric key is matched by its text.
        QTest::newRow("numeric key") << "{1: 'x'}" << "1" << "x";
        QTest::newRow("empty key") << "{a: 1}" << " " << "";
        QTest::newRow("empty text") << "  " << "a" << "";
        // The top level must be an object; a bare string gives nothing.
        QTest::newRow("not an object") << "'abc'" << "a" << "";
        // Unreadable texts: every key reads as the empty string.
        QTest::newRow("broken: no closing brace") << "{a: 1" << "a" << "";
        QTest::newRow("broken: missing colon") << "{a 1}" << "a" << "";
        // Once the text fails to parse, even keys that come after the fault read as empty.
        QTest::newRow("broken: line break in string") << "{a: 'x\ny', b: 2}" << "b" << "";
        QTest::newRow("broken: cut at first comma") << "{'a': '1'" << "a" << "";
        QTest::newRow("broken: unended comment") << "{a: 1} /*" << "a" << "";
        // Only literals count as values. A call, an expression or a name makes the whole text
        // unreadable, and the endless-loop row returns at once.
        QTest::newRow("hostile: function call") << "{a: 1, b: alert('x')}" << "a" << "";
        QTest::newRow("hostile: self-invoking function") << "{a: (function(){while(1){}})()}" << "a" << "";
        QTest::newRow("hostile: expression") << "{a: 1 + 2}" << "a" << "";
        QTest::newRow("hostile: variable") << "{a: window}" << "a" << "";
        // Two objects joined by other characters are not one object, so nothing is read.
        QTest::newRow("hostile: two objects") << "{a: 1}), ({a: 2}" << "a" << "";
        // A number followed by letters is not a literal.
        QTest::newRow("hostile: 12abc") << "{a: 12abc}" << "a" << "";
    }
    void jsonGet()
    {
        QFETCH(QString, text);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QCOMPARE(get(key, text), value);
    }

    void pathDelimiter()
    {
        JsonReader r;
        // With "/" as the delimiter, "a/b" is a path. With ".", the whole "a/b" is one key.
        QCOMPARE(r.JsonGet("a/b", "{a: {b: 'x'}, 'a/b': 'y'}", "/"), "x");
        QCOMPARE(r.JsonGet("a/b", "{a: {b: 'x'}, 'a/b': 'y'}", "."), "y");
        // An empty delimiter never splits, so the dotted key is looked up whole.
        QCOMPARE(r.JsonGet("a.b", "{'a.b': 'z'}", ""), "z");
    }

    // Successive reads of one text parse it once; an unreadable text keeps the last good object.
    void readerKeepsLastText()
    {
        JsonReader r;
        // A successful read stores the text in LastJsonText and keeps the parsed object in
        // JsonObject.
        QCOMPARE(r.JsonGet("a", "{a: 1}", "."), "1");
        QCOMPARE(r.LastJsonText, "{a: 1}");
        QVERIFY(r.JsonObject);
        // A failed parse reads as empty and leaves the cached text and object as they were.
        QCOMPARE(r.JsonGet("a", "{a: ", "."), "");
        QCOMPARE(r.LastJsonText, "{a: 1}");
        QVERIFY(r.JsonObject);
        // release() drops the cached object, and the next read parses its text again.
        r.release();
        QVERIFY(!r.JsonObject);
        QCOMPARE(r.JsonGet("a", "{a: 2}", "."), "2");
    }

    void deepNesting_data()
    {
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("readable");
        // MaxNestingDepth is the deepest nesting accepted; one level more, or a million, is
        // refused and the reader still returns.
        QTest::newRow("at the limit") << MaxNestingDepth << true;
        QTest::newRow("one deeper") << MaxNestingDepth + 1 << false;
        QTest::newRow("a million deep") << 1000000 << false;
    }
    void deepNesting()
    {
        QFETCH(int, depth);
        QFETCH(bool, readable);
        // Together with the outer object, this nests depth objects in all, and the innermost holds
        // 1.
        QString text = "{x: 1, a: ";
        for (int i = 1; i < depth; ++i)
            text += "{a: ";
        text += "1" + QString(depth, '}');
        QCOMPARE(get("x", text), readable ? "1" : "");
        // The arrays are checked straight through ParseObjectNotation, which returns no value when
        // it refuses the text.
        QString arrays = "{x: " + QString(depth, '[') + QString(depth, ']') + "}";
        QCOMPARE(ParseObjectNotation(arrays).has_value(), readable);
    }

    void hugeTexts()
    {
        // Many members: read in one pass.
        QString many = "{";
        for (int i = 0; i < 100000; ++i)
            many += QStringLiteral("'k%1': '%1', ").arg(i);
        many += "'last': 'yes'}";
        // The lookups reach a member near the end and the last one, so all 100000 members were
        // read.
        QCOMPARE(get("k99999", many), "99999");
        QCOMPARE(get("last", many), "yes");
        // Beyond the size limit nothing is read.
        QString huge = "{a: '" + QString(MaxObjectTextChars, 'x') + "'}";
        // MaxObjectTextChars characters of value plus the surrounding characters exceed the size
        // limit, so even a well-formed object reads as empty.
        QCOMPARE(get("a", huge), "");
        // A huge unterminated string is unreadable.
        QCOMPARE(get("a", "{b: 1, a: '" + QString(1 << 20, 'y')), "");
    }

    void numberText_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<QString>("text");
        // NumberText uses the same number-to-text rules as JsonGet: -0 prints as "0", and large or
        // small values use a signed exponent.
        QTest::newRow("0") << 0.0 << "0";
        QTest::newRow("-0") << -0.0 << "0";
        QTest::newRow("123") << 123.0 << "123";
        QTest::newRow("0.1") << 0.1 << "0.1";
        QTest::newRow("-2.5") << -2.5 << "-2.5";
        QTest::newRow("1.5e300") << 1.5e300 << "1.5e+300";
        QTest::newRow("123e-20") << 123e-20 << "1.23e-18";
    }
    void numberText()
    {
        QFETCH(double, x);
        QFETCH(QString, text);
        QCOMPARE(NumberText(x), text);
    }

    void uploadTakesFileValues()
    {
        ParameterSet base = sample();
        // The file holds values that would fail for PRZero and PressureValueHigh and leaves out
        // output calibration. A settings upload still passes because it takes none of these.
        const FileValues v = valuesOf(
            "{'SPZero': '100', 'SPSpan': '200.5', 'PVZero': '8e2', 'PVSpan': '4', 'LVZero': '5', 'LVSpan': '6', "
            "'CoarseControlUp': '7', 'CoarseControlDn': '8', 'FineControlUp': '9', 'FineControlDn': '10', "
            "'OilLevelAlarm': '11', 'AlarmHysteresis': '12', 'PulseDelay': '13', 'SPFail': '2', 'PVFail': '1', "
            "'pswd': '9876', 'ModelNo': 'EH40-1200', 'PRZero': 'not read', 'PressureValueHigh': '0'}");
        QString bad;
        // When a value is refused, bad receives the name of its key.
        const auto p = UploadSet(base, v, &bad);
        QVERIFY2(p, qPrintable(bad));
        QCOMPARE(p->SPZero, 100);
        // 200.5 rounds half to even, giving 200.
        QCOMPARE(p->SPSpan, 200); // halves to even
        QCOMPARE(p->PVZero, 800); // the exponent is read in full
        QCOMPARE(p->PulseDelay, 13);
        QCOMPARE(p->SPFail, 2);
        QCOMPARE(p->PVFail, 1);
        // The password text becomes four digits: "9876" gives {9, 8, 7, 6}.
        QCOMPARE(p->pswd, (std::array<uint8_t, 4>{9, 8, 7, 6}));
        // Output calibration, pressure and level option stay as the controller gave them.
        QCOMPARE(p->CoutZero, base.CoutZero);
        QCOMPARE(p->PRZero, base.PRZero);
        QCOMPARE(p->PRSpan, base.PRSpan);
        QCOMPARE(p->LevelSwOpt, base.LevelSwOpt);
        QCOMPARE(p->PressureValueHigh, base.PressureValueHigh);
        QCOMPARE(p->PressurePumpOff, base.PressurePumpOff);
    }

    // One value changed in a file that uploads, for either scope: what is written, or the refusal.
    void uploadValue_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        // Every row runs for both upload scopes, so these limits hold for each.
        QTest::addColumn<int>("written"); // -1: the file is refused, naming the key
        // Calibration words accept 0 to 32767, as the 32767, 32768 and -1 rows show.
        QTest::newRow("8e2 is 800 for a calibration word") << "SPZero" << "8e2" << 800;
        QTest::newRow("8e2 is 800, above PulseDelay's 175") << "PulseDelay" << "8e2" << -1;
        QTest::newRow("1e300") << "SPSpan" << "1e300" << -1;
        QTest::newRow("1e400 is no number") << "SPSpan" << "1e400" << -1;
        // 4.01e3 is read in full, giving the whole number 4010.
        QTest::newRow("exponent to a whole number") << "LVSpan" << "4.01e3" << 4010;
        QTest::newRow("characters after the number") << "PVZero" << "35abc" << -1;
        QTest::newRow("characters after an exponent") << "PVZero" << "8e2x" << -1;
        QTest::newRow("blanks around it") << "PVZero" << " 35 " << 35;
        // The value is a quoted string, so JsonGet returns "0x10" unchanged, and UploadSet does
        // not read hex.
        QTest::newRow("hex is no number") << "PVZero" << "0x10" << -1;
        QTest::newRow("not a number") << "PVSpan" << "abc" << -1;
        QTest::newRow("empty") << "SPSpan" << "" << -1;
        QTest::newRow("calibration word 32767") << "SPZero" << "32767" << 32767;
        QTest::newRow("calibration word 32768") << "SPZero" << "32768" << -1;
        // 32767.5 rounds half to even, giving 32768, one above the largest word.
        QTest::newRow("32767.5 rounds above") << "LVSpan" << "32767.5" << -1;
        QTest::newRow("negative calibration") << "LVZero" << "-1" << -1;
        // The limits are Modify's, in stored units: CoarseControlUp runs from 1 to 200 tenths, and
        // the last passing row shows 200.
        QTest::newRow("CoarseControlUp 30000") << "CoarseControlUp" << "30000" << -1;
        QTest::newRow("CoarseControlUp at 200") << "CoarseControlUp" << "200" << 200;
        QTest::newRow("CoarseControlUp 0") << "CoarseControlUp" << "0" << -1;
        QTest::newRow("FineControlDn 101") << "FineControlDn" << "101" << -1;
        QTest::newRow("OilLevelAlarm 1000") << "OilLevelAlarm" << "1000" << 1000;
        QTest::newRow("AlarmHysteresis 901") << "AlarmHysteresis" << "901" << -1;
        QTest::newRow("PulseDelay 9999") << "PulseDelay" << "9999" << -1;
        QTest::newRow("PulseDelay 4") << "PulseDelay" << "4" << -1;
        // 4.6 rounds to 5, which reaches Pulse Delay's lower limit.
        QTest::newRow("PulseDelay 4.6 rounds to 5") << "PulseDelay" << "4.6" << 5;
        QTest::newRow("negative PulseDelay") << "PulseDelay" << "-5" << -1;
        // Fail modes accept 0 to 2.
        QTest::newRow("fail mode 2") << "SPFail" << "2" << 2;
        QTest::newRow("fail mode 3") << "SPFail" << "3" << -1;
        QTest::newRow("fail mode 256") << "PVFail" << "256" << -1;
        QTest::newRow("fail mode -1") << "PVFail" << "-1" << -1;
    }
    void uploadValue()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(int, written);
        // fileValueIndex maps a key to its FileValues index. fileValueField gives the
        // ParameterField for that index, whose fileValue holds the index back.
        const ParameterField &f = *fileValueField(fileValueIndex(key.toStdString()));
        for (UploadScope scope : {UploadScope::Settings, UploadScope::WholeBlock}) {
            FileValues v = fullValues();
            // Checking the unchanged file first makes the single change the only possible cause of
            // a refusal.
            QVERIFY(UploadSet(ParameterSet{}, v, nullptr, scope));
            v[f.fileValue] = value;
            QString bad;
            const auto p = UploadSet(sample(), v, &bad, scope);
            if (written < 0) {
                QVERIFY(!p);
                QCOMPARE(bad, key);
            } else {
                QVERIFY2(p, qPrintable(bad));
                // fieldValue reads the field that f describes from the uploaded set.
                QCOMPARE(fieldValue(*p, f), written);
            }
        }
    }

    void uploadPassword_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("wholeBlock");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("written"); // the code that goes out when taken
        // The digits taken are checked through PasswordText.
        QTest::newRow("four digits") << "0409" << false << true << "0409";
        QTest::newRow("password of three") << "123" << false << false << "";
        QTest::newRow("password of five") << "12345" << false << false << "";
        QTest::newRow("password with a letter") << "12a4" << false << false << "";
        QTest::newRow("password below 0") << "12/4" << false << false << "";
        QTest::newRow("password with a blank") << "12 4" << false << false << "";
        // A file that hides the code keeps the unit's; a whole block has none to keep.
        QTest::newRow("hidden keeps the unit's") << "****" << false << true << "7531";
        // "****" keeps the unit's code in a settings upload, but a whole block refuses it and
        // names pswd.
        QTest::newRow("hidden, whole block") << "****" << true << false << "";
    }
    void uploadPassword()
    {
        QFETCH(QString, value);
        QFETCH(bool, wholeBlock);
        QFETCH(bool, taken);
        QFETCH(QString, written);
        FileValues v = fullValues();
        v[fileValueIndex("pswd")] = value;
        ParameterSet unit;
        unit.pswd = {7, 5, 3, 1};
        QString bad;
        const std::optional<ParameterSet> set =
            UploadSet(unit, v, &bad, wholeBlock ? UploadScope::WholeBlock : UploadScope::Settings);
        QCOMPARE(set.has_value(), taken);
        if (taken)
            QCOMPARE(PasswordText(*set), written);
        else
            QCOMPARE(bad, "pswd");
    }

    // What a saved file says beside the values: the code hidden or not, a simulated unit marked
    // by a last member that the reader, which looks keys up, passes over.
    void fileMarks_data()
    {
        QTest::addColumn<bool>("hide");
        QTest::addColumn<bool>("simulated");
        QTest::newRow("plain") << false << false;
        QTest::newRow("hidden code") << true << false;
        QTest::newRow("simulated") << false << true;
        QTest::newRow("both") << true << true;
    }
    void fileMarks()
    {
        QFETCH(bool, hide);
        QFETCH(bool, simulated);
        ParameterSet p;
        p.pswd = {0, 4, 0, 9};
        // The last argument carries the hide and simulated marks.
        const QByteArray text = ParameterFileText(u"EH40-1200", u"A107", u"V213", p, {hide, simulated});
        // Hiding writes "****" in place of the four digits.
        QCOMPARE(text.contains("'pswd': '****'"), hide);
        QCOMPARE(text.contains("'pswd': '0409'"), !hide);
        // The simulated mark is the last member and appears exactly once; without the mark it is
        // absent.
        QCOMPARE(text.endsWith(", 'Simulated': 'yes'}"), simulated);
        QCOMPARE(text.count("Simulated"), simulated ? 1 : 0);
        const auto item = ReadDelimitedItem(ParameterFileRecord(text));
        QVERIFY(item);
        const FileValues v = valuesOf(*item);
        // The reader gives "****" back as written; what happens to it is decided at upload.
        QCOMPARE(v[fileValueIndex("pswd")], hide ? "****" : "0409");
        QCOMPARE(v[fileValueIndex("SerialNo")], "A107");
        // A default set saves PressurePumpOff as 0.
        QCOMPARE(v[fileValueIndex("PressurePumpOff")], "0");
    }

    // For a controller whose set could not be read, every field comes from the file and is held
    // to its limits; the settings-only Upload leaves those fields alone whatever the file says.
    void uploadWholeBlock_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("taken");
        // Whole-block limits: PressureValueHigh refuses 9 and PressurePumpOff refuses 201, while
        // PressureValueLow accepts 0.
        QTest::newRow("PressureValueHigh 9") << "PressureValueHigh" << "9" << false;
        QTest::newRow("PressurePumpOff 201") << "PressurePumpOff" << "201" << false;
        QTest::newRow("PressureValueLow 0") << "PressureValueLow" << "0" << true;
        // LevelSwOpt accepts only 0 or 1.
        QTest::newRow("LevelSwOpt 2") << "LevelSwOpt" << "2" << false;
        // 8e2 is 800, a valid calibration word.
        QTest::newRow("PRSpan 8e2") << "PRSpan" << "8e2" << true;
        QTest::newRow("Cout75 above 32767") << "Cout75" << "40000" << false;
        QTest::newRow("CoutSpan empty") << "CoutSpan" << "" << false;
        QTest::newRow("PRZero with text after it") << "PRZero" << "801x" << false;
    }
    void uploadWholeBlock()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(bool, taken);
        // Saving a sound set and uploading it as a whole block gives back the same set, field for
        // field.
        const auto whole = UploadSet(ParameterSet{}, fullValues(), nullptr, UploadScope::WholeBlock);
        QVERIFY(whole);
        QCOMPARE(*whole, sound());

        FileValues v = fullValues();
        v[fileValueIndex(key.toStdString())] = value;
        QString bad;
        // In a whole block every field comes from the file, so the default base plays no part.
        const auto p = UploadSet(ParameterSet{}, v, &bad, UploadScope::WholeBlock);
        QCOMPARE(p.has_value(), taken);
        if (!taken)
            QCOMPARE(bad, key);

        // The base differs from the file in PRZero and PressureValueHigh. A settings upload
        // returns exactly the base, so these fields come from the base and any file change to them
        // is ignored.
        ParameterSet base = sound();
        base.PRZero = 5;
        base.PressureValueHigh = 99;
        const auto settings = UploadSet(base, v, &bad, UploadScope::Settings);
        QVERIFY2(settings, qPrintable(bad));
        QCOMPARE(*settings, base);
    }

    void missingKeys()
    {
        FileValues v = fullValues();
        // MissingKeys lists, in index order, the keys among the first count entries whose value is
        // empty.
        QVERIFY(MissingKeys(v, FileValueCount).isEmpty());
        v[fileValueIndex("SPSpan")].clear();
        v[fileValueIndex("VersionNo")].clear();
        v[fileValueIndex("PressureLow")].clear();
        // PressureLow lies past LoadedFileValues, so it is only reported when all FileValueCount
        // keys are checked.
        QCOMPARE(MissingKeys(v, LoadedFileValues), (QStringList{"SPSpan", "VersionNo"}));
        QCOMPARE(MissingKeys(v, FileValueCount), (QStringList{"SPSpan", "VersionNo", "PressureLow"}));
    }

    void displayOfFile()
    {
        FileValues v = fullValues();
        v[fileValueIndex("CoarseControlUp")] = "35";
        v[fileValueIndex("CoarseControlDn")] = "8e2";
        v[fileValueIndex("FineControlUp")] = "7abc";
        v[fileValueIndex("FineControlDn")] = "1e300";
        v[fileValueIndex("OilLevelAlarm")] = "1000";
        v[fileValueIndex("PulseDelay")] = "40.5";
        v[fileValueIndex("PressurePumpOn")] = "";
        v[fileValueIndex("SPFail")] = "2";
        v[fileValueIndex("PVFail")] = "x";
        v[fileValueIndex("pswd")] = "12";
        const FileDisplay d = DisplayOfFile(v);
        // File values are in stored units, so 35 is shown in tenths as "3.5".
        QCOMPARE(d.para[0], "3.5");
        // 8e2 is 800 tenths, shown as "80.0".
        QCOMPARE(d.para[1], "80.0");  // the exponent read in full
        QCOMPARE(d.para[2], "7abc");  // not a number: shown as it stands, so Modify refuses it
        QCOMPARE(d.para[3], "1e300"); // no sense in writing it out
        QCOMPARE(d.para[4], "100.0");
        // 40.5 rounds half to even, giving 40.
        QCOMPARE(d.para[6], "40");
        // Entry 8 shows the file's PressureValueHigh of 160.
        QCOMPARE(d.para[8], "160");
        // An empty value leaves its box empty.
        QCOMPARE(d.para[10], "");
        QCOMPARE(d.spFail, 2);
        // A fail mode that is not a number is shown as -1.
        QCOMPARE(d.pvFail, -1);
        // The password is shown as the file has it, even when it is too short.
        QCOMPARE(d.password, "12");
        // LevelSwOpt "1" turns the level switch on, and "0" turns it off.
        QVERIFY(d.levelSwitch);
        v[fileValueIndex("PVFail")] = "300";
        v[fileValueIndex("LevelSwOpt")] = "0";
        QCOMPARE(DisplayOfFile(v).pvFail, 300); // the window judges what a box can hold
        QVERIFY(!DisplayOfFile(v).levelSwitch);
    }

    void writeReplacesWholeFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("p.txt");
        QVERIFY(WriteParameterFile(path, QByteArray(5000, 'a')));
        // The second, shorter write replaces the whole file, so nothing of the first 5000 bytes
        // remains.
        QVERIFY(WriteParameterFile(path, "short"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), "short");
        QString why;
        // When the file cannot be written, the call returns false and fills why with a reason.
        QVERIFY(!WriteParameterFile(dir.filePath("no/such/dir/p.txt"), "x", &why));
        QVERIFY(!why.isEmpty());
    }
};

// The suite runs without a GUI application; the .moc include is needed because Q_OBJECT is
// declared in this .cpp.
QTEST_GUILESS_MAIN(TestParamsFile)
#include "test_params_file.moc"
