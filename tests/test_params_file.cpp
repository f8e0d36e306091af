// Parameter files: the exact text Save writes, the record reader, the object-notation reader
// behind JsonGet (including hostile texts) and Upload's refusal of unwritable values.
#include "params/json_reader.h"
#include "params/parameter_file.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace trellmar;

namespace {

ParameterSet sample()
{
    ParameterSet p;
    p.SPZero = 812;
    p.SPSpan = 4010;
    p.PVZero = 798;
    p.PVSpan = 3995;
    p.LVZero = 800;
    p.LVSpan = 4000;
    p.CoarseControlUp = 35;
    p.CoarseControlDn = 30;
    p.FineControlUp = 5;
    p.FineControlDn = 4;
    p.OilLevelAlarm = 200;
    p.AlarmHysteresis = 50;
    p.PulseDelay = 40;
    p.SPFail = 0;
    p.PVFail = 2;
    p.pswd = {0, 4, 0, 9};
    p.CoutZero = 3300;
    p.CoutSpan = 16500;
    p.Cout25 = 6600;
    p.Cout50 = 9900;
    p.Cout75 = 13200;
    p.PRZero = 801;
    p.PRSpan = 3999;
    p.LevelSwOpt = 1;
    p.PressureValueLow = 0;
    p.PressureValueHigh = 160;
    p.PressureLow = 10;
    p.PressurePumpOn = 60;
    p.PressurePumpOff = -120;
    return p;
}

const QByteArray SampleText =
    "{'ModelNo': 'EH40-1200', 'SerialNo': 'A107', 'VersionNo': 'V213', 'SPZero': '812', 'SPSpan': '4010', "
    "'PVZero': '798', 'PVSpan': '3995', 'LVZero': '800', 'LVSpan': '4000', 'CoarseControlUp': '35', "
    "'CoarseControlDn': '30', 'FineControlUp': '5', 'FineControlDn': '4', 'OilLevelAlarm': '200', "
    "'AlarmHysteresis': '50', 'PulseDelay': '40', 'SPFail': '0', 'PVFail': '2', 'pswd': '0409', "
    "'CoutZero': '3300', 'CoutSpan': '16500', 'Cout25': '6600', 'Cout50': '9900', 'Cout75': '13200', "
    "'PRZero': '801', 'PRSpan': '3999', 'LevelSwOpt': '1', 'PressureValueLow': '0', 'PressureValueHigh': '160', "
    "'PressureLow': '10', 'PressurePumpOn': '60', 'PressurePumpOff': '-120'}";

QString get(const QString &key, const QString &text)
{
    JsonReader r;
    return r.JsonGet(key, text, ".");
}

FileValues valuesOf(const QString &text)
{
    JsonReader r;
    FileValues v;
    for (int k = 0; k < 24; ++k)
        v[k] = r.JsonGet(QString::fromLatin1(FileValueKeys[k]), text, ".");
    return v;
}

} // namespace

class TestParamsFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void savedTextByteForByte()
    {
        const QByteArray text = ParameterFileText(u"EH40-1200", u"A107", u"V213", sample());
        QCOMPARE(text, SampleText);
        QCOMPARE(ParameterFileRecord(text), '"' + SampleText + "\"\r\n");
    }

    void identityEscapes_data()
    {
        QTest::addColumn<QString>("identity");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("plain") << "EH40-1200" << QByteArray("EH40-1200");
        QTest::newRow("single quote") << "O'B1" << QByteArray("O\\'B1");
        QTest::newRow("backslash") << "A\\B" << QByteArray("A\\\\B");
        QTest::newRow("double quote would end the record") << "A\"B" << QByteArray("A\\x22B");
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
        QCOMPARE(get("ModelNo", *item), identity);
    }

    void savedTextReadsBack()
    {
        const auto item = ReadDelimitedItem(ParameterFileRecord(SampleText));
        QVERIFY(item);
        const FileValues v = valuesOf(*item);
        QCOMPARE(v[0], "812");
        QCOMPARE(v[6], "35");
        QCOMPARE(v[14], "2");
        QCOMPARE(v[15], "0409");
        QCOMPARE(v[16], "EH40-1200");
        QCOMPARE(v[23], "13200");
        QCOMPARE(get("PressurePumpOff", *item), "-120");
    }

    void delimitedItem_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("item"); // "<none>": nothing to read
        QTest::newRow("quoted record") << QByteArray("\"{'a': '1', 'b': '2'}\"\r\n") << "{'a': '1', 'b': '2'}";
        QTest::newRow("leading blanks and lines") << QByteArray("  \r\n\t\"x,y\"\r\n") << "x,y";
        QTest::newRow("unquoted stops at comma") << QByteArray("{'a': '1', 'b': '2'}\r\n") << "{'a': '1'";
        QTest::newRow("unquoted stops at line end") << QByteArray("abc  \r\ndef") << "abc";
        QTest::newRow("unterminated quote runs to the end") << QByteArray("\"abc") << "abc";
        QTest::newRow("text after the closing quote") << QByteArray("\"a\",\"b\"") << "a";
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
        QTest::newRow("single quoted") << "{'a': '1'}" << "a" << "1";
        QTest::newRow("double quoted") << "{\"a\": \"x\"}" << "a" << "x";
        QTest::newRow("bare key, number value") << "{a: 35}" << "a" << "35";
        QTest::newRow("number text 3.50") << "{a: 3.50}" << "a" << "3.5";
        QTest::newRow("negative number") << "{a: -5}" << "a" << "-5";
        QTest::newRow("exponent") << "{a: 1e21}" << "a" << "1e+21";
        QTest::newRow("below 1e21 stays fixed") << "{a: 1e20}" << "a" << "100000000000000000000";
        QTest::newRow("small") << "{a: 0.000001}" << "a" << "0.000001";
        QTest::newRow("smaller") << "{a: 1e-7}" << "a" << "1e-7";
        QTest::newRow("hex number") << "{a: 0x1F}" << "a" << "31";
        QTest::newRow("legacy octal") << "{a: 010}" << "a" << "8";
        QTest::newRow("08 is decimal") << "{a: 08}" << "a" << "8";
        QTest::newRow("true") << "{a: true}" << "a" << "true";
        QTest::newRow("null") << "{a: null}" << "a" << "null";
        QTest::newRow("nested path") << "{a: {b: {c: '7'}}}" << "a.b.c" << "7";
        QTest::newRow("nested object as text") << "{a: {b: 1}}" << "a" << "[object Object]";
        QTest::newRow("array as text") << "{a: [1, 'x', null, [2, 3]]}" << "a" << "1,x,,2,3";
        QTest::newRow("last of repeated keys") << "{a: 1, a: 2}" << "a" << "2";
        QTest::newRow("keys are case-sensitive") << "{A: 1}" << "a" << "";
        QTest::newRow("missing key") << "{a: 1}" << "b" << "";
        QTest::newRow("missing path step") << "{a: {b: 1}}" << "a.c.d" << "";
        QTest::newRow("path through a string") << "{a: 'x'}" << "a.b" << "";
        QTest::newRow("escaped quote and backslash") << R"({a: 'O\'B\\1'})" << "a" << R"(O'B\1)";
        QTest::newRow("escapes") << R"({a: 'x\ty\n\x41\u0042\101\0'})" << "a" << QString("x\ty\nABA") + QChar(0);
        QTest::newRow("other escaped character") << R"({a: '\q\"'})" << "a" << "q\"";
        QTest::newRow("comments and blanks") << "/* c */ { // x\n a : 1 \n}" << "a" << "1";
        QTest::newRow("trailing comma") << "{a: 1,}" << "a" << "1";
        QTest::newRow("numeric key") << "{1: 'x'}" << "1" << "x";
        QTest::newRow("empty key") << "{a: 1}" << " " << "";
        QTest::newRow("empty text") << "  " << "a" << "";
        QTest::newRow("not an object") << "'abc'" << "a" << "";
        // Unreadable texts: every key reads as the empty string.
        QTest::newRow("broken: no closing brace") << "{a: 1" << "a" << "";
        QTest::newRow("broken: missing colon") << "{a 1}" << "a" << "";
        QTest::newRow("broken: line break in string") << "{a: 'x\ny', b: 2}" << "b" << "";
        QTest::newRow("broken: cut at first comma") << "{'a': '1'" << "a" << "";
        QTest::newRow("broken: unended comment") << "{a: 1} /*" << "a" << "";
        QTest::newRow("hostile: function call") << "{a: 1, b: alert('x')}" << "a" << "";
        QTest::newRow("hostile: self-invoking function") << "{a: (function(){while(1){}})()}" << "a" << "";
        QTest::newRow("hostile: expression") << "{a: 1 + 2}" << "a" << "";
        QTest::newRow("hostile: variable") << "{a: window}" << "a" << "";
        QTest::newRow("hostile: two objects") << "{a: 1}), ({a: 2}" << "a" << "";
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
        QCOMPARE(r.JsonGet("a/b", "{a: {b: 'x'}, 'a/b': 'y'}", "/"), "x");
        QCOMPARE(r.JsonGet("a/b", "{a: {b: 'x'}, 'a/b': 'y'}", "."), "y");
        QCOMPARE(r.JsonGet("a.b", "{'a.b': 'z'}", ""), "z");
    }

    // Successive reads of one text parse it once; an unreadable text keeps the last good object.
    void readerKeepsLastText()
    {
        JsonReader r;
        QCOMPARE(r.JsonGet("a", "{a: 1}", "."), "1");
        QCOMPARE(r.LastJsonText, "{a: 1}");
        QVERIFY(r.JsonObject);
        QCOMPARE(r.JsonGet("a", "{a: ", "."), "");
        QCOMPARE(r.LastJsonText, "{a: 1}");
        QVERIFY(r.JsonObject);
        r.release();
        QVERIFY(!r.JsonObject);
        QCOMPARE(r.JsonGet("a", "{a: 2}", "."), "2");
    }

    void deepNesting_data()
    {
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("readable");
        QTest::newRow("at the limit") << MaxNestingDepth << true;
        QTest::newRow("one deeper") << MaxNestingDepth + 1 << false;
        QTest::newRow("a million deep") << 1000000 << false;
    }
    void deepNesting()
    {
        QFETCH(int, depth);
        QFETCH(bool, readable);
        QString text = "{x: 1, a: ";
        for (int i = 1; i < depth; ++i)
            text += "{a: ";
        text += "1" + QString(depth, '}');
        QCOMPARE(get("x", text), readable ? "1" : "");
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
        QCOMPARE(get("k99999", many), "99999");
        QCOMPARE(get("last", many), "yes");
        // Beyond the size limit nothing is read.
        QString huge = "{a: '" + QString(MaxObjectTextChars, 'x') + "'}";
        QCOMPARE(get("a", huge), "");
        // A huge unterminated string is unreadable.
        QCOMPARE(get("a", "{b: 1, a: '" + QString(1 << 20, 'y')), "");
    }

    void numberText_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<QString>("text");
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
        const FileValues v = valuesOf(
            "{'SPZero': '100', 'SPSpan': '200.5', 'PVZero': '3', 'PVSpan': '4', 'LVZero': '5', 'LVSpan': '6', "
            "'CoarseControlUp': '7', 'CoarseControlDn': '8', 'FineControlUp': '9', 'FineControlDn': '10', "
            "'OilLevelAlarm': '11', 'AlarmHysteresis': '12', 'PulseDelay': '13', 'SPFail': '3', 'PVFail': '1', "
            "'pswd': '9876', 'ModelNo': 'EH40-1200'}");
        QString bad;
        const auto p = UploadSet(base, v, &bad);
        QVERIFY2(p, qPrintable(bad));
        QCOMPARE(p->SPZero, 100);
        QCOMPARE(p->SPSpan, 200); // halves to even
        QCOMPARE(p->PulseDelay, 13);
        QCOMPARE(p->SPFail, 3);
        QCOMPARE(p->PVFail, 1);
        QCOMPARE(p->pswd, (std::array<uint8_t, 4>{9, 8, 7, 6}));
        // Output calibration, pressure and level option stay as the controller gave them.
        QCOMPARE(p->CoutZero, base.CoutZero);
        QCOMPARE(p->PRSpan, base.PRSpan);
        QCOMPARE(p->LevelSwOpt, base.LevelSwOpt);
        QCOMPARE(p->PressurePumpOff, base.PressurePumpOff);
    }

    void uploadRefuses_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("value");
        QTest::newRow("negative PulseDelay") << 12 << "-5";
        QTest::newRow("SPZero above 32767") << 0 << "32768";
        QTest::newRow("32767.5 rounds above") << 5 << "32767.5";
        QTest::newRow("missing SPSpan") << 1 << "";
        QTest::newRow("not a number") << 2 << "abc";
        QTest::newRow("fail mode 256") << 13 << "256";
        QTest::newRow("fail mode -1") << 14 << "-1";
        QTest::newRow("password of three") << 15 << "123";
        QTest::newRow("password of five") << 15 << "12345";
        QTest::newRow("password with a letter") << 15 << "12a4";
        QTest::newRow("password below 0") << 15 << "12/4";
    }
    void uploadRefuses()
    {
        QFETCH(int, index);
        QFETCH(QString, value);
        FileValues v;
        for (int k = 0; k < 15; ++k)
            v[k] = "1";
        v[15] = "1234";
        QVERIFY(UploadSet(ParameterSet{}, v, nullptr));
        v[index] = value;
        QString bad;
        QVERIFY(!UploadSet(ParameterSet{}, v, &bad));
        QCOMPARE(bad, QString::fromLatin1(FileValueKeys[index]));
    }

    void displayOfFile()
    {
        FileValues v;
        v[6] = "35";
        v[7] = "";
        v[10] = "1000";
        v[12] = "40.5";
        v[13] = "2";
        v[14] = "x";
        v[15] = "12";
        const FileDisplay d = DisplayOfFile(v);
        QCOMPARE(d.para[0], "3.5");
        QCOMPARE(d.para[1], "0.0");
        QCOMPARE(d.para[4], "100.0");
        QCOMPARE(d.para[6], "40");
        QCOMPARE(d.spFail, 2);
        QCOMPARE(d.pvFail, 0);
        QCOMPARE(d.password, "12");
    }

    void writeReplacesWholeFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("p.txt");
        QVERIFY(WriteParameterFile(path, QByteArray(5000, 'a')));
        QVERIFY(WriteParameterFile(path, "short"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), "short");
        QString why;
        QVERIFY(!WriteParameterFile(dir.filePath("no/such/dir/p.txt"), "x", &why));
        QVERIFY(!why.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestParamsFile)
#include "test_params_file.moc"
