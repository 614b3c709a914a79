#include "FakeReportSource.h"
#include "PdfText.h"
#include "PtyScale.h"
#include "ScaleCommandLine.h"
#include "Ser2net.h"
#include "TcpBridge.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

// sma-check as CI runs it: the built program in a process of its own, with no
// display and no platform chosen, against the simulated scale served here.
class SmaCheckTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void compliantScale();
    void scalesNotVerified_data();
    void scalesNotVerified();
    void answersThatDoNotDoWhatTheyClaim();
    void checkThatCannotRun_data();
    void checkThatCannotRun();
    void personAtATerminal_data();
    void personAtATerminal();
    void firstContact_data();
    void firstContact();
    void comparedWithAnEarlierCheck_data();
    void comparedWithAnEarlierCheck();
    void recordingThatFails_data();
    void recordingThatFails();
    void scaleOnTheNetwork_data();
    void scaleOnTheNetwork();

private:
    QTemporaryDir m_records; // every check of these tests is recorded here
};

namespace {

const QStringList VerifiedVerdicts = {"SMA Weight stream verified correct",
                                      "SMA Level 1 Compliance Verified( ABDWZ )",
                                      "SMA Level 2 commands supported ( HPTMCU )"};
const QStringList NotVerifiedVerdicts = {"Weight stream not verified",
                                         "SMA Level 1 Compliance Not Verified"};

const QString NotPublished = QStringLiteral("not published: the scale answered \"?\"");

struct Run
{
    int exit = -1;
    QByteArray out;
    QString err;
};

// The environment of a CI runner: no display, no platform chosen, no
// runtime directory, no colour preference.
QProcessEnvironment headlessEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name :
         {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "NO_COLOR"})
        environment.remove(QString::fromLatin1(name));
    return environment;
}

// Lets the event loop serve the scale until `check` has ended or `done`
// holds. The deadline only keeps a hung check from hanging the test.
void serveUntil(
    QProcess &check, const std::function<bool()> &done = [] { return false; })
{
    QDeadlineTimer deadline(90000);
    while (check.state() != QProcess::NotRunning && !done() && !deadline.hasExpired())
        QTest::qWait(20);
}

// Runs sma-check while the event loop serves the scale.
Run runCheck(const QStringList &arguments, const QString &database = {})
{
    QProcess check;
    QProcessEnvironment environment = headlessEnvironment();
    if (!database.isEmpty())
        environment.insert("SMA_DB", database);
    check.setProcessEnvironment(environment);
    check.start(QStringLiteral(SMA_CHECK), arguments);
    serveUntil(check);
    Run run;
    if (check.state() != QProcess::NotRunning) {
        check.kill();
        check.waitForFinished();
        run.err = QStringLiteral("sma-check did not end\n");
    } else if (check.exitStatus() == QProcess::NormalExit) {
        run.exit = check.exitCode();
    }
    run.out = check.readAllStandardOutput();
    run.err += QString::fromUtf8(check.readAllStandardError());
    return run;
}

QStringList stdoutLines(const QByteArray &out)
{
    QStringList lines = QString::fromUtf8(out).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast(); // the last line's own end
    return lines;
}

QStringList strings(const QJsonValue &array)
{
    QStringList list;
    for (const QJsonValue &value : array.toArray())
        list << value.toString();
    return list;
}

QJsonObject readJson(const QByteArray &bytes, QString *error)
{
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parse);
    if (parse.error != QJsonParseError::NoError || !document.isObject())
        *error = parse.errorString();
    return document.object();
}

QJsonObject readJsonFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return {};
    }
    return readJson(file.readAll(), error);
}

QJsonObject commandEntry(const QJsonObject &json, const QString &command)
{
    for (const QJsonValue &entry : json.value("commands").toArray()) {
        if (entry.toObject().value("command").toString() == command)
            return entry.toObject();
    }
    return {};
}

// What a CI server reads from the JUnit file.
struct JUnit
{
    QString error;
    int suites = 0;
    QString suite;                      // the suite's name
    QHash<QString, QString> properties; // the suite's
    QString declared;                   // "tests failures skipped" as the suite counts them
    QStringList cases;                  // test case names, in order
    QStringList classNames;             // of every test case, each once
    QStringList failures;               // "name: message"
    QStringList skipped;                // "name: message"

    QString counted() const
    {
        return QStringLiteral("%1 %2 %3")
            .arg(cases.size())
            .arg(failures.size())
            .arg(skipped.size());
    }
};

// Why the file does not follow the JUnit schema CI servers read; empty when
// it does.
QString schemaErrors(const QString &path)
{
    QProcess xmllint;
    xmllint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), QStringLiteral("--schema"),
                                              QStringLiteral(JUNIT_SCHEMA), path});
    if (!xmllint.waitForFinished(30000))
        return QStringLiteral("xmllint (libxml2-utils) could not be run: ") + xmllint.errorString();
    if (xmllint.exitStatus() != QProcess::NormalExit || xmllint.exitCode() != 0)
        return QString::fromUtf8(xmllint.readAllStandardError());
    return {};
}

JUnit readJUnit(const QString &path)
{
    JUnit junit;
    junit.error = schemaErrors(path);
    if (!junit.error.isEmpty())
        return junit;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        junit.error = file.errorString();
        return junit;
    }
    QXmlStreamReader xml(&file);
    QString testCase;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes attributes = xml.attributes();
        if (xml.name() == u"testsuite") {
            ++junit.suites;
            junit.suite = attributes.value("name").toString();
            junit.declared = QStringList{attributes.value("tests").toString(),
                                         attributes.value("failures").toString(),
                                         attributes.value("skipped").toString()}
                                 .join(' ');
        } else if (xml.name() == u"property") {
            junit.properties.insert(attributes.value("name").toString(),
                                    attributes.value("value").toString());
        } else if (xml.name() == u"testcase") {
            junit.cases << (testCase = attributes.value("name").toString());
            if (!junit.classNames.contains(attributes.value("classname")))
                junit.classNames << attributes.value("classname").toString();
        } else if (xml.name() == u"failure") {
            junit.failures << testCase + ": " + attributes.value("message").toString();
        } else if (xml.name() == u"skipped") {
            junit.skipped << testCase + ": " + attributes.value("message").toString();
        }
    }
    if (xml.hasError())
        junit.error = xml.errorString();
    return junit;
}

} // namespace

void SmaCheckTest::initTestCase()
{
    QVERIFY(m_records.isValid());
    qputenv("SMA_DB", m_records.filePath("default.sqlite").toUtf8());
    // The network ports used lately are remembered here, not in the user's settings.
    qputenv("XDG_CONFIG_HOME", m_records.path().toUtf8());
    // The queues of checks for a server, too.
    qputenv("XDG_DATA_HOME", m_records.path().toUtf8());
}

// The default simulated scale publishes HPTMCU and steps through every weight
// state, so the weight stream analysis passes by itself, polled as fast as
// sma-check allows.
void SmaCheckTest::compliantScale()
{
    PtyScale scale;
    QVERIFY2(scale.start(), qPrintable(scale.errorString()));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString junitFile = dir.filePath("check.xml");
    const QString pdfFile = dir.filePath("check.pdf");
    const QString traceFile = dir.filePath("check.trace");
    const Run run = runCheck({"--port", scale.devicePath(), "--tare", "000001.000", "--units", "kg",
                              "--json", "-", "--junit", junitFile, "--pdf", pdfFile, "--trace",
                              traceFile, "--poll-ms", "100"});
    QVERIFY2(run.exit == 0, qPrintable(run.err));

    QString error;
    const QJsonObject json = readJson(run.out, &error); // stdout holds the JSON and nothing else
    QVERIFY2(error.isEmpty(), qPrintable(error + "\n" + run.out));
    QCOMPARE(json.value("port").toString(), scale.devicePath());
    QCOMPARE(strings(json.value("about")).first(), QString("SMA:2/1.0"));
    QVERIFY(strings(json.value("info")).contains("CMD:HPTMCU"));
    QCOMPARE(json.value("published").toString(), QString("HPTMCU"));
    QCOMPARE(json.value("level2_commands").toString(), QString("HPTMCU"));
    QStringList printable;
    for (const QJsonValue &entry : json.value("commands").toArray())
        printable << entry.toObject().value("printable").toString().mid(4, 1);
    QCOMPARE(printable.join(' '), QString("A B I N Z H P T M C U Q R S W D T U"));

    const QJsonObject about = commandEntry(json, "A");
    QCOMPARE(about.value("printable").toString(), QString("<LF>A<CR>"));
    QCOMPARE(about.value("result").toString(), QString("Passed"));
    QCOMPARE(about.value("answer").toString(), QString("SMA:2/1.0"));
    QVERIFY(about.value("ms").isDouble());
    QCOMPARE(
        about.value("evidence").toString(),
        QString::fromUtf8("Passed — \"SMA:2/1.0\" after %1 ms").arg(about.value("ms").toInteger()));
    const QJsonObject refused = commandEntry(json, "Q");
    QCOMPARE(refused.value("result").toString(), QString("Failed"));
    QCOMPARE(refused.value("answer").toString(), QString("?"));
    QVERIFY2(refused.value("evidence").toString().endsWith(" ms (not published)"),
             qPrintable(refused.value("evidence").toString()));

    // Both single tests ran after the discovery run, the unit padded to three.
    QVERIFY(scale.received().contains("\nD\r\nT000001.000\r\nUkg \r"));
    const QJsonObject tare = json.value("tare").toObject();
    QCOMPARE(tare.value("command").toString(), QString("T000001.000"));
    QCOMPARE(tare.value("result").toString(), QString("Passed"));
    QCOMPARE(json.value("units").toObject().value("printable").toString(), QString("<LF>Ukg <CR>"));

    QCOMPARE(json.value("weight_stream").toString(), QString("verified"));
    QCOMPARE(strings(json.value("flags_seen")),
             QStringList({"Zero Flag", "Motion Flag", "Overcap Flag", "Gross Flag", "Net Flag",
                          "Tare Operation"}));
    QCOMPARE(json.value("level1").toBool(), true);
    QCOMPARE(json.value("level1_commands").toBool(), true);
    QCOMPARE(json.value("exit").toInt(-1), 0);
    const QStringList report = strings(json.value("report"));
    QCOMPARE(report.mid(report.size() - 3), VerifiedVerdicts);
    QVERIFY(report.contains("<LF>Ukg <CR>\t\t\t\t\tPassed"));

    // Progress and instructions went to standard error, one line per verdict.
    QVERIFY2(run.err.contains("Set the device to 9600,8,N,1 and verify center of zero\n") &&
                 run.err.contains(QString::fromUtf8("\n<LF>Q<CR>  Failed — \"?\" after ")) &&
                 run.err.contains("Place a tareable weight on the scale and press Ok to "
                                  "continue\n") &&
                 run.err.contains("Operate the scale to check all the boxes\n"),
             qPrintable(run.err));
    // In a pipe nothing waits and nothing is decorated, and nothing but the
    // check's own lines is said: no warning of Qt or the platform.
    static const QRegularExpression ownLine(QString::fromUtf8(
        "^(<LF>.*<CR>  (Passed|Failed) — .*|Set the device to .*|Place a tareable weight .*|"
        "Operate the scale .*|\\[x\\] .*|note: .*)$"));
    for (const QString &line : run.err.split('\n', Qt::SkipEmptyParts))
        QVERIFY2(ownLine.match(line).hasMatch(), qPrintable(line));

    // The traffic as the Serial Traffic window shows it, and what it says
    // beyond the verdicts: of this scale only which answer was slowest.
    QFile trace(traceFile);
    QVERIFY(trace.open(QIODevice::ReadOnly));
    const QStringList traced = QString::fromUtf8(trace.readAll()).split('\n', Qt::SkipEmptyParts);
    QVERIFY2(traced.value(0).endsWith(" ms  TX  <LF>A<CR>"), qPrintable(traced.value(0)));
    QVERIFY2(traced.value(1).contains(" ms  RX  <LF>SMA:2/1.0<CR>  (answer to <LF>A<CR> after "),
             qPrintable(traced.value(1)));
    // The weight stream's polls and answers follow on the same record.
    QVERIFY2(
        !traced.filter(QRegularExpression(" ms  TX  <LF>W<CR>  \\(weight stream\\)$")).isEmpty() &&
            !traced.filter(" (weight stream: answer to <LF>W<CR> after ").isEmpty(),
        qPrintable(traced.join('\n')));
    const QJsonArray findings = json.value("findings").toArray();
    QCOMPARE(findings.size(), 1);
    const QJsonObject slowest = findings.first().toObject();
    QCOMPARE(slowest.value("severity").toString(), QString("note"));
    QCOMPARE(slowest.value("code").toString(), QString("slowest-answer"));
    QVERIFY(slowest.value("message").toString().startsWith("The slowest answer was the one to "));
    QVERIFY(slowest.value("evidence").toString().startsWith("<LF>"));

    // One suite named after the scale, one case per tested command and one
    // for the weight stream; the three additional commands the scale neither
    // publishes nor knows are skipped, so a compliant scale has no failure.
    const JUnit junit = readJUnit(junitFile);
    QVERIFY2(junit.error.isEmpty(), qPrintable(junit.error));
    QCOMPARE(junit.suites, 1);
    QCOMPARE(junit.suite, QString("Simulated Scale Works SIM-6000 000001"));
    const QHash<QString, QString> properties = {
        {"port", scale.devicePath()},
        {"line_settings", "9600,8,N,1"},
        {"MFG", "Simulated Scale Works"},
        {"MOD", "SIM-6000"},
        {"SN", "000001"},
        {"REV", "1.0"},
        {"program_version", junit.properties.value("program_version")}};
    QCOMPARE(junit.properties, properties);
    QVERIFY(!properties.value("program_version").isEmpty());
    const QJsonArray commands = json.value("commands").toArray();
    QCOMPARE(junit.cases.size(), commands.size() + 1);
    QCOMPARE(junit.cases.last(), QString("Weight stream"));
    QCOMPARE(junit.classNames, QStringList{"sma"});
    QVERIFY(junit.failures.isEmpty());
    QCOMPARE(junit.skipped, QStringList({"<LF>Q<CR>: " + NotPublished, "<LF>R<CR>: " + NotPublished,
                                         "<LF>S<CR>: " + NotPublished}));
    QCOMPARE(junit.declared, junit.counted());

    // The PDF holds the very lines of the report, each page with its footer.
    if (!PdfText::available())
        QSKIP("pdftotext is needed to read the PDF back");
    QStringList printed = report;
    printed.removeAll(QString());
    FakeReportSource footer; // the port and time every page's footer names
    footer.port = scale.devicePath();
    footer.ended = QDateTime::fromString(json.value("ended").toString(), Qt::ISODate);
    QVERIFY(footer.ended.isValid());
    const QString mismatch = PdfText::firstMismatch(PdfText::extract(pdfFile), printed, footer);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

// Runs whose report does not say "SMA Level 1 Compliance Verified( ABDWZ )":
// a scale that is not compliant, and one whose analysis was left out.
void SmaCheckTest::scalesNotVerified_data()
{
    QTest::addColumn<bool>("rejectAll");
    QTest::addColumn<bool>("cycleWeights");
    QTest::addColumn<QString>("silentAfter"); // the scale stops answering at this command
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("weightStream");
    QTest::addColumn<int>("exit");

    QTest::newRow("refuses everything, stream skipped")
        << true << true << QString() << QStringList{"--weight-stream", "skip", "--quiet"}
        << "skipped" << 1;
    QTest::newRow("refuses everything, trace to a full disk")
        << true << true << QString()
        << QStringList{"--weight-stream", "skip", "--trace", "/dev/full"} << "skipped" << 2;
    QTest::newRow("silent after Z: no tare, no stream")
        << false << true << "Z" << QStringList{"--tare", "000001.000"} << "not verified" << 1;
    QTest::newRow("weight never moves: stream runs out of time")
        << false << false << QString() << QStringList{"--stream-timeout", "2"} << "not verified"
        << 1;
    QTest::newRow("compliant, stream skipped on request")
        << false << true << QString() << QStringList{"--weight-stream", "skip"} << "skipped" << 0;
}

void SmaCheckTest::scalesNotVerified()
{
    QFETCH(bool, rejectAll);
    QFETCH(bool, cycleWeights);
    QFETCH(QString, silentAfter);
    QFETCH(QStringList, options);
    QFETCH(QString, weightStream);
    QFETCH(int, exit);

    ScaleOptions scaleOptions;
    scaleOptions.rejectAll = rejectAll;
    scaleOptions.cycleWeights = cycleWeights;
    PtyScale scale(scaleOptions);
    QVERIFY2(scale.start(), qPrintable(scale.errorString()));
    if (!silentAfter.isEmpty()) {
        const QByteArray frame = '\n' + silentAfter.toLatin1() + '\r';
        connect(&scale, &PtyScale::bytesReceived, &scale, [&scale, frame](const QByteArray &bytes) {
            if (bytes.contains(frame)) {
                ScaleOptions silent = scale.model().options();
                silent.silent = true;
                scale.model().setOptions(silent);
            }
        });
    }
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const Run run =
        runCheck(QStringList{"--port", scale.devicePath(), "--json", dir.filePath("check.json"),
                             "--junit", dir.filePath("check.xml")} +
                 options);
    QVERIFY2(run.exit == exit, qPrintable(run.err));
    if (options.contains("--quiet"))
        QVERIFY2(!run.err.contains(QString::fromUtf8(" — ")), qPrintable(run.err));
    if (options.contains("/dev/full"))
        QVERIFY2(run.err.contains("Cannot write the trace file /dev/full: "), qPrintable(run.err));

    QString error;
    const QJsonObject json = readJsonFile(dir.filePath("check.json"), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(json.value("exit").toInt(-1), exit);
    QCOMPARE(json.value("weight_stream").toString(), weightStream);
    const QStringList report = stdoutLines(run.out);
    QCOMPARE(report, strings(json.value("report")));
    QCOMPARE(report.mid(report.size() - 2), NotVerifiedVerdicts);

    const QJsonArray commands = json.value("commands").toArray();
    QStringList results;
    for (const QJsonValue &entry : commands)
        results << entry.toObject().value("result").toString();
    const JUnit junit = readJUnit(dir.filePath("check.xml"));
    QVERIFY2(junit.error.isEmpty(), qPrintable(junit.error));
    QCOMPARE(junit.cases.size(), commands.size() + 1);
    QCOMPARE(junit.declared, junit.counted());
    QCOMPARE(json.value("level1").toBool(true), false); // as the report says

    if (rejectAll) {
        // No About listing names the scale: the suite is named by the port.
        QCOMPARE(junit.suite, scale.devicePath());
        QCOMPARE(json.value("level1_commands").toBool(true), false);
        QCOMPARE(results.count("Failed"), results.size());
        // The additional commands, which the scale never published, are
        // skipped; the others fail with their evidence.
        QCOMPARE(junit.failures.size() + junit.skipped.size(), commands.size() + 1);
        QCOMPARE(junit.failures.first(),
                 "<LF>A<CR>: " + commandEntry(json, "A").value("evidence").toString());
        QCOMPARE(junit.skipped.first(), "<LF>H<CR>: " + NotPublished);
        QCOMPARE(junit.skipped.last(), QString("Weight stream: "));
    } else if (exit == 0) {
        // The five commands passed and the analysis was left out on request:
        // the report cannot verify Level 1, and CI sees no failure.
        QCOMPARE(json.value("level1_commands").toBool(false), true);
        QVERIFY(junit.failures.isEmpty());
        QCOMPARE(junit.skipped,
                 QStringList({"<LF>Q<CR>: " + NotPublished, "<LF>R<CR>: " + NotPublished,
                              "<LF>S<CR>: " + NotPublished, "Weight stream: "}));
    } else if (!silentAfter.isEmpty()) {
        // The run ended at the silent command by the session's own time-out.
        QCOMPARE(json.value("level1_commands").toBool(true), false);
        const QJsonObject last = commands.last().toObject();
        QCOMPARE(last.value("command").toString(), silentAfter);
        QCOMPARE(last.value("evidence").toString(),
                 QString::fromUtf8("Failed — no answer within 3000 ms"));
        QVERIFY(last.value("answer").isNull() && last.value("ms").isNull());
        QCOMPARE(results.count("Failed"), 1);
        QVERIFY(json.value("tare").isNull());
        QVERIFY(!scale.received().contains("\nT000001.000\r"));
        QVERIFY(json.value("flags_seen").toArray().isEmpty());
        QVERIFY2(run.err.contains("Failure"), qPrintable(run.err));
        QCOMPARE(junit.failures, QStringList({"<LF>Z<CR>: " + last.value("evidence").toString(),
                                              "Weight stream: Weight stream not verified"}));
    } else {
        // Level 1 passed, but a scale that never moves cannot show every flag.
        QCOMPARE(json.value("level1_commands").toBool(false), true);
        const QStringList seen = strings(json.value("flags_seen"));
        QVERIFY(!seen.contains("Motion Flag") && !seen.contains("Overcap Flag"));
        QVERIFY2(run.err.contains("Weight stream not verified within 2 s; not seen: "),
                 qPrintable(run.err));
        QVERIFY(junit.failures.endsWith("Weight stream: Weight stream not verified"));
    }
}

// A scale whose tare, clear, unit change and high resolution do not do what
// they claim passes every row, and the findings say what each answer shows,
// once per cause with how often.
void SmaCheckTest::answersThatDoNotDoWhatTheyClaim()
{
    ScaleCommandLine commandLine;
    QVERIFY(commandLine.parse({"sma-scale-sim", "--lie"}));
    PtyScale scale(commandLine.scaleOptions());
    QVERIFY2(scale.start(), qPrintable(scale.errorString()));
    const Run run =
        runCheck({"--port", scale.devicePath(), "--weight-stream", "skip", "--json", "-"});
    QVERIFY2(run.exit == 0, qPrintable(run.err));
    QString error;
    const QJsonObject json = readJson(run.out, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    QStringList found;
    for (const QJsonValue &value : json.value("findings").toArray()) {
        const QJsonObject finding = value.toObject();
        const QString code = finding.value("code").toString();
        if (code == "slowest-answer")
            continue;
        // Each published command is sent again among the additional ones.
        // The evidence shows the gross/net character, or the unit kept.
        const QString evidence = finding.value("evidence").toString();
        found << QStringLiteral("%1 %2 %3")
                     .arg(code)
                     .arg(finding.value("count").toInt())
                     .arg(code == "unit-unchanged" ? evidence.right(7) : evidence.mid(6, 1));
        QVERIFY2(run.err.contains(QStringLiteral("%1: %2 (2 times) (")
                                      .arg(code, finding.value("message").toString())),
                 qPrintable(run.err));
    }
    QCOMPARE(found, QStringList({"high-res-case 2 G", "tare-not-net 2 G", "clear-not-gross 2 N",
                                 "unit-unchanged 2 kg <CR>"}));
}

void SmaCheckTest::checkThatCannotRun_data()
{
    const QString noPort = QStringLiteral("/dev/sma-check-no-such-port");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("saying"); // all of it on standard error

    QTest::newRow("port that does not exist")
        << QStringList{"--port", noPort}
        << QStringList{"Error opening serial port\n" + noPort + ": "};
    QTest::newRow("no port") << QStringList{} << QStringList{"--port", "Usage:"};
    QTest::newRow("unknown unit code")
        << QStringList{"--port", noPort, "--units", "KG"} << QStringList{"KG", "Usage:"};
    QTest::newRow("unknown weight stream mode")
        << QStringList{"--port", noPort, "--weight-stream", "maybe"}
        << QStringList{"maybe", "Usage:"};
    QTest::newRow("stream time-out not a number")
        << QStringList{"--port", noPort, "--stream-timeout", "soon"}
        << QStringList{"soon", "Usage:"};
    QTest::newRow("no time for the stream")
        << QStringList{"--port", noPort, "--stream-timeout", "0"}
        << QStringList{"--stream-timeout", "Usage:"};
    QTest::newRow("poll faster than 100 ms")
        << QStringList{"--port", noPort, "--poll-ms", "99"} << QStringList{"99", "Usage:"};
    QTest::newRow("JSON in a folder that is not there")
        << QStringList{"--port", noPort, "--json", "/no/such/dir/x.json"}
        << QStringList{"Cannot write the JSON file /no/such/dir/x.json: "};
    QTest::newRow("unknown option")
        << QStringList{"--port", noPort, "--loud"} << QStringList{"loud", "Usage:"};
    QTest::newRow("regressions without a comparison")
        << QStringList{"--port", noPort, "--fail-on-regression"}
        << QStringList{"--fail-on-regression needs --compare-to.", "Usage:"};
    QTest::newRow("comparison with a file that is no check")
        << QStringList{"--port", noPort, "--compare-to", QStringLiteral(SMA_CHECK)}
        << QStringList{"The check to compare with cannot be read: " + QStringLiteral(SMA_CHECK) +
                       " is no check that sma-check --json wrote"};
}

void SmaCheckTest::checkThatCannotRun()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, saying);
    const Run run = runCheck(arguments);
    QCOMPARE(run.exit, 2);
    QVERIFY2(run.out.isEmpty(), run.out.constData());
    for (const QString &text : saying)
        QVERIFY2(run.err.contains(text), qPrintable(run.err));
}

void SmaCheckTest::personAtATerminal_data()
{
    QTest::addColumn<bool>("noColor");
    QTest::newRow("colour") << false;
    QTest::newRow("NO_COLOR") << true;
}

// A person at a terminal: sma-check waits for Enter at the set-up and tare
// prompts, shows the weight stream in one line redrawn in place (in colour
// unless NO_COLOR is set), and Ctrl+C stops it with what it judged so far
// written. Standard output stays a pipe: the report's lines are exact.
void SmaCheckTest::personAtATerminal()
{
    QFETCH(bool, noColor);
    ScaleOptions scaleOptions;
    scaleOptions.cycleWeights = false; // the analysis never passes: it is stopped
    PtyScale scale(scaleOptions);
    QVERIFY2(scale.start(), qPrintable(scale.errorString()));
    int master = -1;
    int slave = -1;
    QVERIFY(::openpty(&master, &slave, nullptr, nullptr, nullptr) == 0);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());

    QProcess check;
    QProcessEnvironment environment = headlessEnvironment();
    environment.insert("TERM", "xterm");
    if (noColor)
        environment.insert("NO_COLOR", "1");
    check.setProcessEnvironment(environment);
    // The terminal becomes the check's standard input and error and its
    // controlling terminal, so that Ctrl+C typed there interrupts it.
    check.setChildProcessModifier([slave] {
        ::setsid();
        ::ioctl(slave, TIOCSCTTY, 0);
        ::dup2(slave, STDIN_FILENO);
        ::dup2(slave, STDERR_FILENO);
    });
    check.start(QStringLiteral(SMA_CHECK),
                {"--port", scale.devicePath(), "--json", dir.filePath("check.json")});
    ::close(slave);
    QByteArray screen;
    const auto shows = [&](const QByteArray &text, int times) {
        return [&, text, times] {
            char bytes[4096];
            for (ssize_t count; (count = ::read(master, bytes, sizeof bytes)) > 0;)
                screen.append(bytes, count);
            return screen.count(text) >= times;
        };
    };
    const auto type = [master](const char *keys) {
        QVERIFY(::write(master, keys, qstrlen(keys)) == qsizetype(qstrlen(keys)));
    };
    const QByteArray prompt = "Press Enter to continue, Ctrl+C to stop";

    serveUntil(check, shows(prompt, 1));
    QVERIFY2(screen.contains("Set the device to 9600,8,N,1 and verify center of zero"), screen);
    QTest::qWait(300); // a check that did not wait would have sent "A" by now
    QVERIFY(scale.received().isEmpty());
    type("\r");
    serveUntil(check, shows(prompt, 2));
    QVERIFY2(screen.contains("Place a tareable weight on the scale and press Ok to continue"),
             screen);
    QTest::qWait(300);
    QVERIFY(scale.received().endsWith("\nD\r")); // no weight request before Enter
    type("\r");
    serveUntil(check, shows(noColor ? "[x] " : " s left", 1));
    type("\x03");
    serveUntil(check);
    shows({}, 0)();
    ::close(master);

    QVERIFY2(check.exitStatus() == QProcess::NormalExit && check.exitCode() == 2, screen);
    if (noColor) {
        QVERIFY2(!screen.contains('\x1b'), screen);
    } else {
        QVERIFY2(screen.contains("\x1b[32mPassed\x1b[0m") && screen.contains("\r\x1b[K") &&
                     screen.contains("  missing: "),
                 screen);
    }
    const QStringList report = stdoutLines(check.readAllStandardOutput());
    QVERIFY(report.contains("<LF>D<CR>\t\t\t\t\tPassed"));
    QCOMPARE(report.mid(report.size() - 2), NotVerifiedVerdicts);
    QString error;
    const QJsonObject json = readJsonFile(dir.filePath("check.json"), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(json.value("exit").toInt(-1), 2);
    QCOMPARE(json.value("weight_stream").toString(), QString("not verified"));
    QCOMPARE(json.value("level1_commands").toBool(false), true);
    QCOMPARE(strings(json.value("report")), report);
}

// Scales met at other line settings or in continuous output: never a
// "Passed" that the scale did not answer, and a way to its own settings.
void SmaCheckTest::firstContact_data()
{
    QTest::addColumn<QString>("scaleLine");
    QTest::addColumn<int>("continuousMs"); // 0: answers only when asked
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exit");
    QTest::addColumn<QString>("line");    // in the JSON
    QTest::addColumn<QString>("saying");  // on standard error
    QTest::addColumn<QString>("finding"); // an error finding expected, if any

    QTest::newRow("--line auto finds 19200,7,E,1")
        << "19200,7,E,1" << 0 << QStringList{"--line", "auto"} << 0 << "19200,7,E,1"
        << "The scale answers at 19200,7,E,1\nSet the device to 19200,7,E,1 and verify center "
           "of zero\n"
        << QString();
    QTest::newRow("7,E,1 read as 8,N,1")
        << "9600,7,E,1" << 0 << QStringList{} << 1 << "9600,8,N,1"
        << QString::fromUtf8("<LF>A<CR>  Failed — 11 bytes arrived, none ended an answer")
        << "line-settings";
    QTest::newRow("continuous output only")
        << "9600,8,N,1" << 100 << QStringList{} << 1 << "9600,8,N,1"
        << "The scale sends data without being asked (continuous output)."
        << "unsolicited-output";
    QTest::newRow("continuous output once a second")
        << "9600,8,N,1" << 1000 << QStringList{} << 1 << "9600,8,N,1"
        << "The scale sends data without being asked (continuous output)."
        << "unsolicited-output";
}

void SmaCheckTest::firstContact()
{
    QFETCH(QString, scaleLine);
    QFETCH(int, continuousMs);
    QFETCH(QStringList, options);
    QFETCH(int, exit);
    QFETCH(QString, line);
    QFETCH(QString, saying);
    QFETCH(QString, finding);

    ScaleOptions scaleOptions;
    scaleOptions.line = *LineSettings::parse(scaleLine);
    scaleOptions.continuousMs = continuousMs;
    scaleOptions.continuousOnly = continuousMs > 0;
    PtyScale scale(scaleOptions);
    QVERIFY2(scale.start(), qPrintable(scale.errorString()));
    const Run run = runCheck(
        QStringList{"--port", scale.devicePath(), "--weight-stream", "skip", "--json", "-"} +
        options);
    QVERIFY2(run.exit == exit, qPrintable(run.err));
    QVERIFY2(run.err.contains(saying), qPrintable(run.err));
    QString error;
    const QJsonObject json = readJson(run.out, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(json.value("line").toString(), line);

    QStringList passed;
    for (const QJsonValue &entry : json.value("commands").toArray()) {
        if (entry.toObject().value("result").toString() == "Passed")
            passed << entry.toObject().value("command").toString();
    }
    QStringList errors;
    for (const QJsonValue &entry : json.value("findings").toArray()) {
        if (entry.toObject().value("severity").toString() == "error")
            errors << entry.toObject().value("code").toString();
    }
    if (exit == 0) {
        // The usual verdicts of the default scale, read through its framing.
        QCOMPARE(passed.join(' '), QString("A B I N Z H P T M C U W D"));
        QVERIFY(errors.isEmpty());
    } else {
        QVERIFY2(passed.isEmpty(), qPrintable(passed.join(' ')));
        QCOMPARE(errors, QStringList{finding});
    }
}

void SmaCheckTest::comparedWithAnEarlierCheck_data()
{
    QTest::addColumn<QString>("compareTo");
    QTest::addColumn<bool>("failOnRegression");
    QTest::addColumn<int>("exit");

    QTest::newRow("the scale's last check") << "last" << true << 1;
    QTest::newRow("the scale's last check, regressions allowed") << "last" << false << 0;
    QTest::newRow("a recorded check by its id") << "1" << true << 1;
    QTest::newRow("a JSON file --json wrote") << "first.json" << true << 1;
}

// A scale whose new firmware no longer publishes U: compared with its
// earlier check, the check names the command that now fails.
void SmaCheckTest::comparedWithAnEarlierCheck()
{
    QFETCH(QString, compareTo);
    QFETCH(bool, failOnRegression);
    QFETCH(int, exit);
    // The earlier check is made once; each row compares with a copy of its record.
    const QString firstDatabase = m_records.filePath("first.sqlite");
    const QString firstJson = m_records.filePath("first.json");
    if (!QFile::exists(firstJson)) {
        PtyScale before;
        QVERIFY2(before.start(), qPrintable(before.errorString()));
        const Run first = runCheck({"--port", before.devicePath(), "--weight-stream", "skip",
                                    "--db", firstDatabase, "--json", firstJson});
        QVERIFY2(first.exit == 0, qPrintable(first.err));
    }
    const QString database = m_records.filePath(QTest::currentDataTag()) + ".sqlite";
    QVERIFY(QFile::copy(firstDatabase, database));

    ScaleOptions newFirmware;
    newFirmware.level2Commands = "HPTMC";
    PtyScale after(newFirmware);
    QVERIFY2(after.start(), qPrintable(after.errorString()));
    QStringList arguments{"--port",          after.devicePath(),
                          "--weight-stream", "skip",
                          "--compare-to",    compareTo == "first.json" ? firstJson : compareTo,
                          "--json",          "-"};
    if (failOnRegression)
        arguments << "--fail-on-regression";
    const Run run = runCheck(arguments, database);
    QVERIFY2(run.exit == exit, qPrintable(run.err));
    // The listing line that explains the verdict comes before it.
    QVERIFY2(run.err.contains("\n  Information CMD: HPTMCU -> HPTMC\n  verdict of <LF>U<CR>: "
                              "Passed -> Failed (regression)\n"),
             qPrintable(run.err));
    QString error;
    const QJsonObject json = readJson(run.out, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(json.value("exit").toInt(-1), exit);
    const QJsonObject changes = json.value("changes").toObject();
    QCOMPARE(changes.value("regression").toBool(), true);
    QVERIFY(changes.value("compared_with").isObject());
    QStringList regressions;
    for (const QJsonValue &difference : changes.value("differences").toArray()) {
        if (difference.toObject().value("regression").toBool())
            regressions << difference.toObject().value("subject").toString();
    }
    QCOMPARE(regressions, QStringList{"<LF>U<CR>"});
    const QJsonObject first = changes.value("differences").toArray().first().toObject();
    QCOMPARE(first.value("kind").toString(), QString("information line"));
    QCOMPARE(first.value("subject").toString(), QString("CMD"));
    QCOMPARE(first.value("before").toString(), QString("CMD:HPTMCU"));
    QCOMPARE(first.value("after").toString(), QString("CMD:HPTMC"));

    // Both checks are on record, newest first, with the scale's serial number.
    const Run history = runCheck({"--history", "--format", "csv", "--db", database});
    QCOMPARE(history.exit, 0);
    const QStringList rows = stdoutLines(history.out);
    QVERIFY2(rows.size() >= 3, history.out.constData());
    QCOMPARE(rows.first(), QString("ID,Ended,MFG,MOD,SN,REV,Port,Level 1,Weight stream,Failed"));
    QVERIFY2(rows.at(1).contains(",Simulated Scale Works,SIM-6000,000001,1.0," +
                                 after.devicePath() + ",verified,skipped,4"),
             qPrintable(rows.at(1)));
    QVERIFY(rows.last().startsWith("1,"));
}

void SmaCheckTest::recordingThatFails_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("environment"); // SMA_DB
    QTest::addColumn<QString>("saying");      // on standard error; empty: nothing said

    QFile plain(m_records.filePath("plain"));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    QTest::newRow("--db in a folder that is a file")
        << QStringList{"--db", plain.fileName() + "/history.sqlite"} << QString()
        << "The check could not be recorded: " + plain.fileName() +
               "/history.sqlite: its folder cannot be made\n";
    QFile garbage(m_records.filePath("garbage.sqlite"));
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(8192, 'x'));
    QTest::newRow("SMA_DB a file that is no database")
        << QStringList{} << garbage.fileName()
        << "The check could not be recorded: " + garbage.fileName() + ": file is not a database";
    QTest::newRow("server nobody listens on: kept on the bench")
        << QStringList{"--db", "postgresql://nobody@127.0.0.1:1/checks"} << QString()
        << "The check is kept on this bench: 1 check waiting for the server "
           "(postgresql://nobody@127.0.0.1:1/checks: ";
    QTest::newRow("password in the address")
        << QStringList{"--db", "postgresql://bench:s3cret@127.0.0.1:1/checks"} << QString()
        << "The check could not be recorded: postgresql://bench@127.0.0.1:1/checks holds a "
           "password, which the tester never keeps or shows: put it in ~/.pgpass";
    QTest::newRow("--no-record") << QStringList{"--no-record", "--db", plain.fileName()}
                                 << QString() << QString();
}

// A check that cannot be recorded says so once and keeps its result, its
// report and its exit status.
void SmaCheckTest::recordingThatFails()
{
    QFETCH(QStringList, options);
    QFETCH(QString, environment);
    QFETCH(QString, saying);
    PtyScale scale;
    QVERIFY2(scale.start(), qPrintable(scale.errorString()));
    const Run run = runCheck(
        QStringList{"--port", scale.devicePath(), "--weight-stream", "skip", "--quiet"} + options,
        environment);
    QVERIFY2(run.exit == 0, qPrintable(run.err));
    const QStringList report = stdoutLines(run.out);
    QCOMPARE(report.mid(report.size() - 2), NotVerifiedVerdicts); // the stream was skipped
    if (saying.isEmpty()) {
        QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
        QCOMPARE(QFileInfo(m_records.filePath("plain")).size(), 0);
    } else {
        QVERIFY2(run.err.startsWith(saying) && run.err.count('\n') == 1, qPrintable(run.err));
    }
    if (saying.contains("kept on this bench")) { // and still waits when asked to send it
        const Run sync = runCheck({"--sync", "--db", options.at(1)});
        QVERIFY2(sync.exit == 1 && sync.err.contains("Sent 0 of the checks kept on this bench to "
                                                     "postgresql://nobody@127.0.0.1:1/checks; 1 "
                                                     "check waiting for the server: "),
                 qPrintable(sync.err));
    }
}

void SmaCheckTest::scaleOnTheNetwork_data()
{
    QTest::addColumn<QString>("server"); // what stands between sma-check and the scale
    QTest::addColumn<QString>("scaleLine");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exit");
    QTest::addColumn<QString>("saying"); // on standard error; %1 is the port

    const QString skip = "--weight-stream";
    QTest::newRow("raw TCP, sma-scale-sim --tcp: full check")
        << "raw"
        << "9600,8,N,1" << QStringList{"--poll-ms", "100"} << 0
        << "Set the device to the device server's line settings and verify center of zero\n";
    QTest::newRow("ser2net RFC 2217, 19200,7,E,1 set remotely: full check")
        << "ser2net"
        << "19200,7,E,1" << QStringList{"--line", "19200,7,E,1", "--poll-ms", "100"} << 0
        << "Set the device to 19200,7,E,1 and verify center of zero\n";
    QTest::newRow("ser2net RFC 2217, --line auto finds 19200,7,E,1")
        << "ser2net"
        << "19200,7,E,1" << QStringList{"--line", "auto", skip, "skip"} << 0
        << "The scale answers at 19200,7,E,1\n";
    QTest::newRow("raw TCP, --line auto cannot search")
        << "raw"
        << "9600,8,N,1" << QStringList{"--line", "auto", skip, "skip"} << 1
        << "Find Settings cannot search this port: %1 carries the scale's bytes at the device "
           "server's own line settings";
    QTest::newRow("connection refused") << "refused"
                                        << "9600,8,N,1" << QStringList{skip, "skip"} << 1
                                        << "Serial port lost\n%1: connection refused by 127.0.0.1:";
    QTest::newRow("unknown host") << "unknown host"
                                  << "9600,8,N,1" << QStringList{skip, "skip"} << 1
                                  << "%1: host not found: no host \"";
    QTest::newRow("accepts, never speaks")
        << "silent"
        << "9600,8,N,1" << QStringList{skip, "skip"} << 1
        << "did not answer the Telnet negotiation of the line settings within 5 s";
    QTest::newRow("dropped mid-run")
        << "drop at Z"
        << "9600,8,N,1" << QStringList{skip, "skip"} << 1
        << "Serial port lost\n%1: the device server closed the connection (127.0.0.1:";
    QTest::newRow("Telnet answered wrongly")
        << "wrong answer"
        << "9600,8,N,1" << QStringList{"--line", "19200,8,N,1", skip, "skip"} << 1
        << "%1: the device server answered the line settings wrongly: asked for 19200 baud, it "
           "set 9600 baud";
}

// Scales behind a serial device server, over loopback: the simulated scale's
// own raw TCP port, Debian's ser2net bridging its pseudo-terminal as an RFC
// 2217 port, and servers that fail in each way a network can.
void SmaCheckTest::scaleOnTheNetwork()
{
    QFETCH(QString, server);
    QFETCH(QString, scaleLine);
    QFETCH(QStringList, options);
    QFETCH(int, exit);
    QFETCH(QString, saying);

    ScaleOptions scaleOptions;
    scaleOptions.line = *LineSettings::parse(scaleLine);
    PtyScale scale(scaleOptions);
    QVERIFY2(scale.start(), qPrintable(scale.errorString()));
    TcpBridge bridge;
    Ser2net ser2net;
    QTcpServer listener; // accepts and never writes, or answers Telnet wrongly
    QList<QTcpSocket *> accepted;
    QString port;
    if (server == "raw" || server == "drop at Z") {
        QVERIFY2(bridge.start(scale.devicePath(), scaleOptions.line, QHostAddress::LocalHost, 0),
                 qPrintable(bridge.errorString()));
        port = QStringLiteral("tcp://127.0.0.1:%1").arg(bridge.port());
    } else if (server == "ser2net") {
        if (const QString failed = ser2net.start(scale.devicePath()); !failed.isEmpty())
            QSKIP(qPrintable(failed));
        port = QStringLiteral("rfc2217://127.0.0.1:%1").arg(ser2net.port);
    } else if (server == "refused") {
        port = QStringLiteral("tcp://127.0.0.1:%1").arg(freePort());
    } else if (server == "unknown host") {
        // A label longer than DNS allows: no resolver is even asked.
        port = QStringLiteral("tcp://%1.invalid:7000").arg(QString(64, 'a'));
    } else {
        QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
        port = QStringLiteral("rfc2217://127.0.0.1:%1").arg(listener.serverPort());
        connect(&listener, &QTcpServer::newConnection, &listener, [&] {
            QTcpSocket *client = listener.nextPendingConnection();
            accepted << client;
            if (server != "wrong answer")
                return;
            // Takes COM-PORT-OPTION and answers every baud rate with 9600.
            connect(client, &QTcpSocket::readyRead, client, [client] {
                client->readAll();
                client->write(QByteArray::fromHex("fffd2c") + "\xff\xfa\x2c\x65" +
                              QByteArray::fromHex("00002580") + "\xff\xf0");
            });
        });
    }
    if (server == "drop at Z") {
        connect(&scale, &PtyScale::bytesReceived, &bridge, [&bridge](const QByteArray &bytes) {
            if (bytes.contains("\nZ\r"))
                bridge.dropClient();
        });
    }
    // The baud rate the pseudo-terminal was set to when the scale was asked
    // for "A", as the simulated scale reads it. (A pseudo-terminal keeps no
    // data bits or parity; ser2net's answers confirm those.)
    QList<int> baudAtA;
    connect(&scale, &PtyScale::bytesReceived, &scale, [&](const QByteArray &bytes) {
        if (bytes.contains("\nA\r"))
            baudAtA << scale.hostBaud();
    });

    QElapsedTimer clock;
    clock.start();
    const Run run = runCheck(QStringList{"--port", port, "--json", "-"} + options);
    QVERIFY2(run.exit == exit, qPrintable(run.err));
    QVERIFY2(run.err.contains(QString(saying).replace("%1", port)), qPrintable(run.err));
    QString error;
    const QJsonObject json = readJson(run.out, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error + "\n" + run.out));
    QCOMPARE(json.value("port").toString(), port); // as typed
    QStringList passed;
    for (const QJsonValue &entry : json.value("commands").toArray()) {
        if (entry.toObject().value("result").toString() == "Passed")
            passed << entry.toObject().value("command").toString();
    }
    if (exit == 0) {
        QCOMPARE(passed.join(' ').left(21), QString("A B I N Z H P T M C U"));
        if (!options.contains("skip"))
            QCOMPARE(json.value("weight_stream").toString(), QString("verified"));
        // Offered first from now on, to completion too.
        const Run listed = runCheck({"--list-ports"});
        QVERIFY2(listed.out.contains(port.toUtf8() + "\tnetwork port used lately\t\n"),
                 listed.out.constData());
        QCOMPARE(json.value("line").toString(),
                 server == "raw" ? "the device server's line settings" : scaleLine);
        if (server == "ser2net") {
            // Set remotely: ser2net's own configuration says 9600n81.
            QVERIFY(!baudAtA.isEmpty());
            QCOMPARE(baudAtA.constLast(), 19200);
        }
        return;
    }
    if (server == "drop at Z") {
        // What came before the drop stays judged; Z fails as the port lost.
        QCOMPARE(passed.join(' '), QString("A B I N"));
        QVERIFY2(commandEntry(json, "Z").value("evidence").toString().startsWith("Failed"),
                 qPrintable(run.err));
    } else {
        QVERIFY2(passed.isEmpty(), qPrintable(run.err));
    }
    if (server == "silent")
        QVERIFY2(accepted.size() == 1 && clock.elapsed() < 15000, qPrintable(run.err));
}

QTEST_GUILESS_MAIN(SmaCheckTest)
#include "tst_sma_check.moc"
