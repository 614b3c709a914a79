#include "HistoryExport.h"
#include "HistoryModel.h"
#include "HistoryReader.h"
#include "RecordQueue.h"
#include "RecordSamples.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

// The record store on SQLite: what goes in comes out, an older database is
// brought forward, the history finds and pages off the caller's thread, and
// a database that cannot be written or read says why.
class RecordStoreTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void roundTrip_data();
    void roundTrip();
    void migratesTheFirstSchemaVersion();
    void refusesANewerSchema();
    void historyFilterAndPages_data();
    void historyFilterAndPages();
    void unwritableDatabases_data();
    void unwritableDatabases();
    void queueFaults_data();
    void queueFaults();

private:
    QTemporaryDir m_dir;
    QTcpServer m_silent; // a "server" that takes connections and never answers
    QList<RecordSample> m_samples;
};

void RecordStoreTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(m_silent.listen(QHostAddress::LocalHost));
    m_samples = recordSamples();
    QVERIFY2(m_samples.first().record.discoveryFinished, "the scripted run did not finish");
}

void RecordStoreTest::roundTrip_data()
{
    QTest::addColumn<int>("sample");
    for (int i = 0; i < m_samples.size(); ++i)
        QTest::newRow(qPrintable(m_samples.at(i).name)) << i;
}

void RecordStoreTest::roundTrip()
{
    QFETCH(int, sample);
    RecordStore store(m_dir.filePath(QStringLiteral("round-trip.sqlite")));
    ::roundTrip(store, m_samples.at(sample).record,
                m_samples.at((sample + 1) % m_samples.size()).record);
}

// A database made by the first version of the schema, with a check in it,
// is brought to the current version on open and its check reads whole,
// counted failures included.
void RecordStoreTest::migratesTheFirstSchemaVersion()
{
    const QString file = m_dir.filePath(QStringLiteral("first-version.sqlite"));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "first");
        db.setDatabaseName(file);
        QVERIFY(db.open());
        QSqlQuery query(db);
        const QStringList firstVersion = {"CREATE TABLE schema_version (version INTEGER NOT NULL)",
                                          "INSERT INTO schema_version VALUES (1)"};
        for (const QString &statement : firstVersion + recordMigrations().first())
            QVERIFY2(query.exec(SqlDialect{}.expand(statement)),
                     qPrintable(query.lastError().text()));
        const QStringList check = {
            "INSERT INTO checks VALUES (7, NULL, 1765113038000, '/dev/ttyS0', '9600,8,N,1', "
            "'1.0', 'bench', 'op', 'ACME', 'BX-10', 'A-1', '1.03', 'HU', 1, 1, 'verified', 900, "
            "4000, 0)",
            "INSERT INTO check_commands VALUES (7, 'run', 0, '<LF>A<CR>', 'A', 'passed', "
            "X'534D41', 12, 'none')",
            "INSERT INTO check_commands VALUES (7, 'run', 1, '<LF>H<CR>', 'H', 'failed', "
            "X'3F', 10, 'none')",
            "INSERT INTO check_commands VALUES (7, 'run', 2, '<LF>U<CR>', 'U', 'failed', NULL, "
            "-1, 'timed out')",
            "INSERT INTO check_commands VALUES (7, 'units', 0, '<LF>Ukg <CR>', 'Ukg ', "
            "'failed', NULL, -1, 'port lost')",
            "INSERT INTO check_texts VALUES (7, 'about', 0, 'SN :A-1')"};
        for (const QString &statement : check)
            QVERIFY2(query.exec(statement), qPrintable(query.lastError().text()));
    }
    QSqlDatabase::removeDatabase("first");

    RecordStore store(file);
    QVERIFY2(store.open(), qPrintable(store.errorString()));
    QCOMPARE(store.schemaVersion(), recordSchemaVersion());
    const std::optional<QList<HistoryRow>> rows = store.history(QString(), 10);
    QVERIFY(rows && rows->size() == 1);
    QCOMPARE(rows->first().failed, 2);
    QCOMPARE(rows->first().revision, QString("1.03"));
    QCOMPARE(store.lastCheckOf("ACME", "BX-10", "A-1"), std::optional<qint64>(7));
    const std::optional<CheckRecord> record = store.load(7);
    QVERIFY(record);
    QCOMPARE(record->commands.size(), 3);
    QCOMPARE(record->commands.at(2).reason, TestedCommand::Reason::TimedOut);
    QVERIFY(!record->commands.at(2).answer);
    QCOMPARE(record->units->reason, TestedCommand::Reason::PortLost);
    QCOMPARE(record->about, QStringList{"SN :A-1"});
    // Written again in the current version, it is listed with the new check.
    QVERIFY(store.add(*record));
    QCOMPARE(store.history(QString(), 10)->size(), 2);
}

// A database from a newer program is left as it is, and the operator told.
void RecordStoreTest::refusesANewerSchema()
{
    const QString file = m_dir.filePath(QStringLiteral("newer.sqlite"));
    {
        RecordStore store(file);
        QVERIFY(store.open());
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "newer");
        db.setDatabaseName(file);
        QVERIFY(db.open());
        QVERIFY(QSqlQuery(db).exec("UPDATE schema_version SET version = 99"));
    }
    QSqlDatabase::removeDatabase("newer");
    RecordStore store(file);
    QVERIFY(!store.add(m_samples.at(1).record));
    QVERIFY2(store.errorString().contains("newer version of this program (schema 99"),
             qPrintable(store.errorString()));
}

void RecordStoreTest::historyFilterAndPages_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<int>("rows");

    // 450 checks all ending at the same moment: 150 of each of three scales.
    QTest::newRow("no filter pages through all") << QString() << 450;
    QTest::newRow("any case, any column") << "acme" << 150;
    QTest::newRow("port") << "TTYusb" << 150;
    QTest::newRow("percent stands for itself") << "50%" << 150;
    QTest::newRow("underscore stands for itself") << "x_1" << 0;
    QTest::newRow("nothing matches") << "zz" << 0;
}

// The model shows the first page at once and the rest as it is fetched,
// each check once, newest first; checks ending together keep a fixed order.
void RecordStoreTest::historyFilterAndPages()
{
    QFETCH(QString, filter);
    QFETCH(int, rows);
    const QString file = m_dir.filePath(QStringLiteral("pages.sqlite"));
    RecordStore store(file);
    if (store.history(QString(), 1)->isEmpty()) {
        QList<CheckRecord> records;
        const QDateTime ended(QDate(2026, 1, 2), QTime(3, 4, 5));
        for (int i = 0; i < 450; ++i) {
            CheckRecord record;
            record.ended = ended;
            record.manufacturer = QStringList{"ACME", "Weigh 50%", "Other"}.at(i % 3);
            record.serialNumber = QStringLiteral("X-%1").arg(i);
            record.port = i % 3 == 2 ? QStringLiteral("/dev/ttyUSB0") : QStringLiteral("COM1");
            records << record;
        }
        QVERIFY2(store.add(records), qPrintable(store.errorString()));
    }

    HistoryReader reader(file);
    HistoryModel model;
    model.setFilter(filter);
    model.setReader(&reader);
    QTRY_VERIFY(!model.isReading());
    QVERIFY2(model.errorString().isEmpty(), qPrintable(model.errorString()));
    QCOMPARE(model.rowCount(), qMin(rows, int(HistoryModel::kPageRows)));
    while (model.canFetchMore({})) {
        model.fetchMore({});
        QVERIFY(!model.canFetchMore({})); // one page at a time
        QTRY_VERIFY(!model.isReading());
    }
    QCOMPARE(model.rowCount(), rows);
    QSet<qint64> seen;
    for (int row = 0; row < model.rowCount(); ++row) {
        seen.insert(model.historyRow(row).id);
        if (row > 0)
            QVERIFY(model.historyRow(row).id < model.historyRow(row - 1).id);
    }
    QCOMPARE(seen.size(), rows);

    // A check that is not on record fails its own request, not the page after it.
    QSignalSpy failed(&reader, &HistoryReader::failed);
    HistoryRow missing;
    missing.id = -5;
    reader.load({missing});
    model.reload();
    QTRY_VERIFY(!model.isReading());
    QCOMPARE(failed.size(), 1);
    QVERIFY2(model.errorString().isEmpty(), qPrintable(model.errorString()));
    QCOMPARE(model.rowCount(), qMin(rows, int(HistoryModel::kPageRows)));
}

void RecordStoreTest::unwritableDatabases_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("saying");
    // The opening takes long enough that every request is waiting when it fails.
    QTest::addColumn<bool>("slow");

    QFile notAFolder(m_dir.filePath("plain-file"));
    QVERIFY(notAFolder.open(QIODevice::WriteOnly));
    QFile garbage(m_dir.filePath("garbage.sqlite"));
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(8192, 'x'));
    garbage.close();

    QTest::newRow("folder that is a file")
        << m_dir.filePath("plain-file/history.sqlite") << "its folder cannot be made" << false;
    QTest::newRow("file that is no database") << garbage.fileName() << "not a database" << false;
    QTest::newRow("neither file nor server") << "mysql://bench/checks"
                                             << "neither a file nor a PostgreSQL server" << false;
    QTest::newRow("server nobody listens on")
        << "postgresql://nobody@127.0.0.1:1/checks"
        << "postgresql://nobody@127.0.0.1:1/checks: " << false;
    const QString silent =
        QStringLiteral("postgresql://nobody@127.0.0.1:%1/checks").arg(m_silent.serverPort());
    QTest::newRow("server that never answers")
        << silent + "?connect_timeout=1" << silent + ": " << true;
    QTest::newRow("password in the address")
        << "postgresql://bench:s3cret@127.0.0.1:1/checks"
        << "postgresql://bench@127.0.0.1:1/checks holds a password, which the tester never "
           "keeps or shows: put it in ~/.pgpass, in PGPASSWORD, or in a service file"
        << false;
    QTest::newRow("password among the options")
        << "postgresql://bench@127.0.0.1:1/checks?sslmode=require&password=s3cret"
        << "holds a password" << false;
}

void RecordStoreTest::unwritableDatabases()
{
    QFETCH(QString, location);
    QFETCH(QString, saying);
    RecordStore store(location);
    QVERIFY(!store.add(m_samples.at(1).record));
    QVERIFY2(store.errorString().contains(saying), qPrintable(store.errorString()));
    QVERIFY(!store.errorString().contains("s3cret"));
    QVERIFY(!store.isOpen());
    QVERIFY(!store.history(QString(), 10));

    // Read on a thread of its own, each request is told why; those waiting
    // when the opening failed are told without trying again, a later one tries.
    QFETCH(bool, slow);
    HistoryReader reader(location);
    QSignalSpy connecting(&reader, &HistoryReader::connecting);
    QSignalSpy failed(&reader, &HistoryReader::failed);
    HistoryRow first;
    first.id = 1;
    const QList<int> requests{reader.readPage(QString(), 10), reader.load({first}),
                              reader.exportCsv(QString(), m_dir.filePath("never.csv"))};
    QTRY_COMPARE(failed.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(failed.at(i).at(0).toInt(), requests.at(i));
        QVERIFY2(failed.at(i).at(1).toString().contains(saying),
                 qPrintable(failed.at(i).at(1).toString()));
    }
    if (slow)
        QCOMPARE(connecting.size(), 1);
    const int tries = int(connecting.size());
    reader.readPage(QString(), 10);
    QTRY_COMPARE(failed.size(), 4);
    QCOMPARE(connecting.size(), tries + 1);
    QVERIFY(!QFile::exists(m_dir.filePath("never.csv")));
}

void RecordStoreTest::queueFaults_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("failure"); // the check is kept nowhere, saying this
    QTest::addColumn<QString>("notice");

    QTest::newRow("server away: kept in the queue") << "none" << QString() << QString();
    QTest::newRow("damaged queue: moved aside, a new one kept")
        << "damaged" << QString() << "was damaged: it is kept as ";
    QTest::newRow("queue locked by another program")
        << "locked"
        << "database is locked), and the server cannot be reached either (" << QString();
    QTest::newRow("queue's folder cannot be made")
        << "no folder"
        << "its folder cannot be made), and the server cannot be reached either (" << QString();
}

// The queue in front of a server that cannot be reached: a check is kept and
// told while the queue can be written, written over by its newer state, and
// listed as not yet on the server; a damaged queue file is kept for the
// operator under another name; a queue that cannot be written loses the
// check only with both reasons said.
void RecordStoreTest::queueFaults()
{
    QFETCH(QString, fault);
    QFETCH(QString, failure);
    QFETCH(QString, notice);
    const QString server = QStringLiteral("postgresql://nobody@127.0.0.1:1/checks");
    QString file = m_dir.filePath(QStringLiteral("queue-%1.sqlite").arg(QTest::currentDataTag()));
    QByteArray damage(8192, 'x');
    QSqlDatabase other;
    if (fault == QLatin1String("damaged")) {
        QFile garbage(file);
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write(damage);
    } else if (fault == QLatin1String("locked")) {
        QVERIFY(RecordStore(file).open());
        other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "other");
        other.setDatabaseName(file);
        QVERIFY(other.open());
        QVERIFY(QSqlQuery(other).exec("BEGIN EXCLUSIVE"));
    } else if (fault == QLatin1String("no folder")) {
        QFile notAFolder(m_dir.filePath("queue-folder"));
        QVERIFY(notAFolder.open(QIODevice::WriteOnly));
        file = notAFolder.fileName() + QStringLiteral("/queue.sqlite");
    }

    CheckRecord record = m_samples.at(1).record;
    record.uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    record.edition = 1;
    RecordQueue queue(server, file);
    QVERIFY(queue.queues());
    const RecordQueue::Outcome kept = queue.keep(record);
    if (other.isValid()) {
        QSqlQuery(other).exec("ROLLBACK");
        other.close();
        other = QSqlDatabase();
        QSqlDatabase::removeDatabase("other");
    }
    if (!failure.isEmpty()) {
        QVERIFY2(kept.failure.contains(failure), qPrintable(kept.failure));
        QVERIFY2(kept.failure.contains("127.0.0.1"), qPrintable(kept.failure));
        return;
    }
    QVERIFY2(kept.failure.isEmpty(), qPrintable(kept.failure));
    QVERIFY2(kept.notice.contains(notice), qPrintable(kept.notice));
    if (!notice.isEmpty()) {
        const QStringList aside =
            QDir(m_dir.path())
                .entryList({QFileInfo(file).fileName() + QStringLiteral(".damaged-*")},
                           QDir::Files);
        QCOMPARE(aside.size(), 1);
        QFile old(m_dir.filePath(aside.first()));
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), damage);
    }
    QCOMPARE(kept.waiting, 1);
    QCOMPARE(kept.sent, 0);
    QVERIFY2(kept.why.startsWith(server + ": "), qPrintable(kept.why));

    record.units = record.commands.first(); // a units test after the run writes it again
    record.edition = 2;
    QCOMPARE(queue.keep(record).waiting, 1);
    const std::optional<QList<HistoryRow>> listed = queue.history(QString());
    QVERIFY2(listed && listed->size() == 1, qPrintable(queue.errorString()));
    QVERIFY(listed->first().queued);
    QCOMPARE(historyFields(listed->first()).value(HistoryModel::Id), QString("queued"));
    const std::optional<CheckRecord> queued = queue.load(listed->first().id);
    QVERIFY(queued && *queued == record);
}

QTEST_GUILESS_MAIN(RecordStoreTest)
#include "tst_recordstore.moc"
