// Accounts shared by several servers. The store's guarantees hold alike on SQLite and
// on a real PostgreSQL server started for the test (two connections stand for two
// servers): a name is created once, whatever the letter case and however close two
// creations come; a login mark of one server refuses the name to another until it is
// released or its lease runs out. Then two vxserver processes on one PostgreSQL
// database, with vxbot players on both.
#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>

#include "accounts.h"
#include "postgres_cluster.h"
#include "support/temp_folder.h"
#include "test_world.h"

namespace {

using server::TAccount;
using server::TAccountStore;
using servertest::TPostgresCluster;

enum class EBackend { SQLite, Postgres };

// A fresh database of the backend for each test: an SQLite file, or a database of
// the shared cluster.
class Database {
public:
    explicit Database(EBackend backend) : folder_("shared_accounts")
    {
        if (backend == EBackend::SQLite) {
            location_ = QString::fromStdString(folder_.Path()) + QStringLiteral("vxserver.db");
            return;
        }
        static int serial = 0;
        cluster_ = TPostgresCluster::Shared(error_);
        const QString name = QStringLiteral("vx%1").arg(++serial);
        if (cluster_ && cluster_->CreateDatabase(name, error_))
            location_ = cluster_->Url(name);
    }
    // Empty when the database could not be made (see Error()).
    const QString& Location() const { return location_; }
    const std::string& Error() const { return error_; }
    TPostgresCluster* Cluster() const { return cluster_; }

private:
    support::TempFolder folder_;
    TPostgresCluster* cluster_ = nullptr;
    QString location_;
    std::string error_;
};

class SharedStore : public ::testing::TestWithParam<EBackend> {
protected:
    void SetUp() override
    {
        db = std::make_unique<Database>(GetParam());
        // Missing PostgreSQL programs fail here, loudly: the install step provides them.
        ASSERT_FALSE(db->Location().isEmpty()) << db->Error();
        a = std::make_unique<TAccountStore>(db->Location(), QStringLiteral("server-a"));
        b = std::make_unique<TAccountStore>(db->Location(), QStringLiteral("server-b"));
    }

    std::unique_ptr<Database> db;
    std::unique_ptr<TAccountStore> a, b;
};

TEST_P(SharedStore, NameIsCreatedOnceWhateverTheLetterCase)
{
    ASSERT_FALSE(a->Find(QStringLiteral("Mira")));
    ASSERT_FALSE(b->Find(QStringLiteral("mira")));
    // Both servers found nothing; the database decides which one creates it.
    const std::optional<TAccount> first = a->Create(QStringLiteral("Mira"), QStringLiteral("hash-a"));
    const std::optional<TAccount> second = b->Create(QStringLiteral("MIRA"), QStringLiteral("hash-b"));
    ASSERT_TRUE(first);
    EXPECT_FALSE(second);
    QString stored;
    const std::optional<TAccount> found = b->Find(QStringLiteral("mIRA"), &stored);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->Id, first->Id);
    EXPECT_EQ(found->Name, QStringLiteral("Mira"));
    EXPECT_EQ(stored, QStringLiteral("hash-a"));
    EXPECT_FALSE(found->HasPosition);

    // Latin-1 letters beyond ASCII fold as well, on both databases, as in the game.
    EXPECT_TRUE(a->Create(QString::fromLatin1("\xC9owyn"), QStringLiteral("h")));
    EXPECT_FALSE(b->Create(QString::fromLatin1("\xE9owyn"), QStringLiteral("h")));
    EXPECT_FALSE(b->Create(QString::fromLatin1("\xC9OWYN"), QStringLiteral("h")));
    ASSERT_TRUE(b->Find(QString::fromLatin1("\xE9OWYN")));
    EXPECT_EQ(b->Find(QString::fromLatin1("\xE9OWYN"))->Name, QString::fromLatin1("\xC9owyn"));
}

TEST_P(SharedStore, LoginThroughEitherServerChecksTheOneAccount)
{
    TAccount account;
    EXPECT_EQ(a->Login(QStringLiteral("Zed"), "pw", account), TAccountStore::ELogin::Created);
    TAccount again;
    EXPECT_EQ(b->Login(QStringLiteral("zED"), "pw", again), TAccountStore::ELogin::Accepted);
    EXPECT_EQ(again.Id, account.Id);
    EXPECT_EQ(b->Login(QStringLiteral("Zed"), "wrong", again), TAccountStore::ELogin::BadPassword);
}

TEST_P(SharedStore, ConcurrentServersCreateEachNameExactlyOnce)
{
    constexpr int Names = 40;
    std::atomic<int> created{0};
    std::vector<std::vector<int>> wins(2);
    auto server = [&](int which) {
        // Each thread has a connection of its own, as each server process does.
        TAccountStore store(db->Location(), QStringLiteral("racer-%1").arg(which));
        for (int i = 0; i < Names; ++i) {
            const QString name = QStringLiteral("Racer%1").arg(i);
            if (store.Find(name))
                continue;
            if (store.Create(which ? name.toUpper() : name, QStringLiteral("h"))) {
                wins[size_t(which)].push_back(i);
                ++created;
            }
        }
    };
    std::thread one(server, 0), two(server, 1);
    one.join();
    two.join();
    EXPECT_EQ(created.load(), Names);
    std::set<int> all(wins[0].begin(), wins[0].end());
    all.insert(wins[1].begin(), wins[1].end());
    EXPECT_EQ(int(all.size()), Names);
    for (int i = 0; i < Names; ++i)
        EXPECT_TRUE(a->Find(QStringLiteral("racer%1").arg(i))) << i;
}

TEST_P(SharedStore, LoginMarkRefusesAnotherServerUntilReleasedOrExpired)
{
    const std::optional<TAccount> mira = a->Create(QStringLiteral("Mira"), QStringLiteral("h"));
    const std::optional<TAccount> oren = a->Create(QStringLiteral("Oren"), QStringLiteral("h"));
    ASSERT_TRUE(mira && oren);
    const QString serverA = QStringLiteral("host-a/0.0.0.0:12578"), serverB = QStringLiteral("host-b/0.0.0.0:12578");

    EXPECT_TRUE(a->ClaimLogin(mira->Id, serverA));
    EXPECT_FALSE(b->ClaimLogin(mira->Id, serverB));
    EXPECT_TRUE(a->ClaimLogin(mira->Id, serverA));  // its own mark: renewed
    b->ReleaseLogin(mira->Id, serverB);             // not B's to release
    EXPECT_FALSE(b->ClaimLogin(mira->Id, serverB));
    a->ReleaseLogin(mira->Id, serverA);             // Mira left A
    EXPECT_TRUE(b->ClaimLogin(mira->Id, serverB));
    EXPECT_FALSE(a->ClaimLogin(mira->Id, serverA));

    // B dies without releasing: its lease (here one that has already run out) lets A
    // take the name over, and B, should it come back to renew, learns it lost it.
    EXPECT_TRUE(b->ClaimLogin(oren->Id, serverB));
    EXPECT_TRUE(b->ClaimLogin(mira->Id, serverB, -1));
    EXPECT_TRUE(a->ClaimLogin(mira->Id, serverA));
    std::vector<int64_t> held = b->RenewLogins(serverB);
    EXPECT_EQ(held, std::vector<int64_t>{oren->Id});
    EXPECT_FALSE(b->ClaimLogin(mira->Id, serverB));
    // Renewed marks hold again.
    EXPECT_FALSE(a->ClaimLogin(oren->Id, serverA));

    // A server started again under its name clears what it left.
    b->ReleaseLogins(serverB);
    EXPECT_TRUE(b->RenewLogins(serverB).empty());
    EXPECT_TRUE(a->ClaimLogin(oren->Id, serverA));
    EXPECT_EQ(a->RenewLogins(serverA).size(), 2u);
}

TEST_P(SharedStore, PlaceSavedByTheServerHoldingThePlayerIsReadByTheOther)
{
    const std::optional<TAccount> mira = a->Create(QStringLiteral("Mira"), QStringLiteral("h"));
    ASSERT_TRUE(mira);
    const QString serverA = QStringLiteral("host-a/0.0.0.0:12578");
    // A server saves only the players it holds the login mark of.
    a->SavePlaces({{mira->Id, 160, 3071, 17, 15, 3}}, serverA);
    EXPECT_FALSE(b->Find(QStringLiteral("mira"))->HasPosition);
    ASSERT_TRUE(a->ClaimLogin(mira->Id, serverA));
    a->SavePlaces({{mira->Id, 160, 3071, 17, 15, 3}}, serverA);
    const std::optional<TAccount> read = b->Find(QStringLiteral("mira"));
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->HasPosition);
    EXPECT_EQ(read->Shape, 160);
    EXPECT_EQ(read->X, 3071);
    EXPECT_EQ(read->Y, 17);
    EXPECT_EQ(read->Lift, 15);
    EXPECT_EQ(read->Facing, 3);
}

INSTANTIATE_TEST_SUITE_P(Backends, SharedStore, ::testing::Values(EBackend::SQLite, EBackend::Postgres),
                         [](const auto& info) {
                             return std::string(info.param == EBackend::SQLite ? "SQLite" : "Postgres");
                         });

TEST(PostgresStore, PasswordIsNeverShown)
{
    const QString url = QStringLiteral("postgresql://vx:S3cret%3Bpw@127.0.0.1:1/db?password=Other1&sslmode=disable");
    const QString shown = server::LoggableLocation(url);
    EXPECT_FALSE(shown.contains(QStringLiteral("S3cret"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("Other1"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("sslmode=disable"))) << shown.toStdString();

    // A wrong password: the error names the database but not the password.
    std::string error;
    TPostgresCluster* cluster = TPostgresCluster::Shared(error);
    ASSERT_NE(cluster, nullptr) << error;
    const QString wrong = QStringLiteral("postgresql://vxtest:Wrong-pw-42@127.0.0.1:%1/postgres").arg(cluster->Port());
    try {
        TAccountStore store(wrong, QStringLiteral("wrong"));
        FAIL() << "a wrong password was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).find("Wrong-pw-42"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("127.0.0.1"), std::string::npos) << e.what();
    }
    EXPECT_THROW(TAccountStore(QStringLiteral("postgresql://vxtest@127.0.0.1:1/"), QStringLiteral("nodb")),
                 std::runtime_error);
}

TEST(PostgresStore, AConnectionCutByTheDatabaseServerIsOpenedAgain)
{
    Database db(EBackend::Postgres);
    ASSERT_FALSE(db.Location().isEmpty()) << db.Error();
    TAccountStore store(db.Location(), QStringLiteral("cut"));
    ASSERT_TRUE(store.Create(QStringLiteral("Mira"), QStringLiteral("h")));
    // What a restarted database server or a dropped connection leaves behind.
    auto cut = [&] {
        {
            QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("admin"));
            const QUrl url(db.Location());
            admin.setHostName(url.host());
            admin.setPort(url.port());
            admin.setUserName(url.userName());
            admin.setPassword(url.password());
            admin.setDatabaseName(QStringLiteral("postgres"));
            ASSERT_TRUE(admin.open());
            QSqlQuery query(admin);
            ASSERT_TRUE(query.exec(QStringLiteral("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity"
                                                  " WHERE datname = '%1'").arg(url.path().mid(1))));
            ASSERT_TRUE(query.next());
            EXPECT_EQ(query.value(0).toInt(), 1);
            admin.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("admin"));
    };
    cut();
    const std::optional<TAccount> found = store.Find(QStringLiteral("mira"));
    ASSERT_TRUE(found);
    cut();
    store.SavePlaces({{found->Id, 160, 5, 6, 0, 2}});
    EXPECT_EQ(store.Find(QStringLiteral("Mira"))->X, 5);
}

// ---- Two vxserver processes on one PostgreSQL database ----

const QString Bin = QStringLiteral(VX_BINARY_DIR "/bin/");

class ServerProcess {
public:
    ServerProcess(const std::string& world, const QString& url, int lease = 30) : world_(world), url_(url), lease_(lease) {}
    ~ServerProcess()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(10000);
        }
    }

    // Starts on free ports, or on `tcpPort`; the TCP port as text, empty on failure.
    QString Start(const QString& tcpPort = QStringLiteral("0"))
    {
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(Bin + QStringLiteral("vxserver"),
                       {QStringLiteral("--game"), QString::fromStdString(world_), QStringLiteral("--database"), url_,
                        QStringLiteral("--login-lease"), QString::number(lease_), QStringLiteral("--bind"),
                        QStringLiteral("127.0.0.1"), QStringLiteral("--tcp-port"), tcpPort,
                        QStringLiteral("--udp-port"), QStringLiteral("0"), QStringLiteral("--npcs"), QStringLiteral("0"),
                        QStringLiteral("--max-pending-per-address"), QStringLiteral("63"),
                        QStringLiteral("--max-connections-per-address"), QStringLiteral("63"),
                        QStringLiteral("--names-per-address"), QStringLiteral("100000"),
                        QStringLiteral("--new-accounts-per-minute"), QStringLiteral("1000")});
        if (!process_.waitForStarted(10000))
            return {};
        for (int i = 0; i < 300; ++i) {
            const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("TCP port (\\d+)")).match(Log());
            if (m.hasMatch())
                return port_ = m.captured(1);
            if (!process_.waitForReadyRead(100) && process_.state() == QProcess::NotRunning)
                break;
        }
        return {};
    }
    const QString& Log()
    {
        log_ += QString::fromUtf8(process_.readAll());
        return log_;
    }
    void Kill()
    {
        process_.kill();  // SIGKILL
        process_.waitForFinished(10000);
        Log();
    }
    const QString& Port() const { return port_; }
    // Waits up to `ms` for output.
    void Pump(int ms)
    {
        if (!process_.waitForReadyRead(ms))
            QThread::msleep(ms);  // not running: waitForReadyRead returns at once
        Log();
    }

private:
    std::string world_;
    QString url_;
    int lease_;
    QProcess process_;
    QString log_;
    QString port_;
};

// vxbot players Bot001 ... against a server; their report.
class Bots {
public:
    void Start(const QString& port, int count, double seconds)
    {
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(Bin + QStringLiteral("vxbot"),
                       {QStringLiteral("--server"), QStringLiteral("127.0.0.1"), QStringLiteral("--tcp-port"), port,
                        QStringLiteral("--count"), QString::number(count), QStringLiteral("--duration"),
                        QString::number(seconds), QStringLiteral("--identity"),
                        QString::fromLatin1(servertest::Identity)});
    }
    // Waits for the end; the exit code (-1 when it did not end).
    int Finish()
    {
        if (!process_.waitForFinished(90000))
            return -1;
        report_ = QString::fromUtf8(process_.readAll());
        return process_.exitCode();
    }
    void Kill()
    {
        process_.kill();
        process_.waitForFinished(10000);
    }
    int Succeeded() const
    {
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("logins: (\\d+) succeeded")).match(report_);
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    }
    const QString& Report() const { return report_; }

private:
    QProcess process_;
    QString report_;
};

bool WaitForLog(ServerProcess& server, const QString& text, int count = 1, int ms = 30000)
{
    for (int waited = 0; waited < ms; waited += 100) {
        if (server.Log().count(text) >= count)
            return true;
        server.Pump(100);
    }
    return false;
}

// Where "NAME enters the game at (x, y)" put a player, last time; empty when never.
QString EnteredAt(const QString& log, const QString& name)
{
    QString at;
    QRegularExpressionMatchIterator it =
        QRegularExpression(QRegularExpression::escape(name) + QStringLiteral(" enters the game at (\\(\\d+, \\d+\\))"))
            .globalMatch(log);
    while (it.hasNext())
        at = it.next().captured(1);
    return at;
}

TEST(PostgresServers, TwoServersShareAccountsAndEachPlayerPlaysOnOneAtATime)
{
    Database db(EBackend::Postgres);
    ASSERT_FALSE(db.Location().isEmpty()) << db.Error();
    support::TempFolder world("shared_world");
    servertest::WriteServerTestWorld(world.Path());

    ServerProcess serverA(world.Path(), db.Location()), serverB(world.Path(), db.Location());
    const QString portA = serverA.Start(), portB = serverB.Start();
    ASSERT_FALSE(portA.isEmpty()) << serverA.Log().toStdString();
    ASSERT_FALSE(portB.isEmpty()) << serverB.Log().toStdString();
    for (ServerProcess* s : {&serverA, &serverB}) {
        EXPECT_FALSE(s->Log().contains(QString::fromLatin1(TPostgresCluster::Password)));
        EXPECT_FALSE(s->Log().contains(QUrl::toPercentEncoding(QString::fromLatin1(TPostgresCluster::Password))));
        EXPECT_TRUE(s->Log().contains(QStringLiteral("Database: postgresql://vxtest@127.0.0.1:")))
            << s->Log().toStdString();
    }

    // Three players make their accounts on A and play there ...
    Bots onA;
    onA.Start(portA, 3, 8);
    ASSERT_TRUE(WaitForLog(serverA, QStringLiteral(" enters the game at "), 3)) << serverA.Log().toStdString();
    // ... so B refuses them, though their passwords match.
    Bots refused;
    refused.Start(portB, 3, 1);
    EXPECT_EQ(refused.Finish(), 1);
    EXPECT_EQ(refused.Succeeded(), 0) << refused.Report().toStdString();
    EXPECT_TRUE(WaitForLog(serverB, QStringLiteral("name already in the game on another server"), 3))
        << serverB.Log().toStdString();
    EXPECT_EQ(serverB.Log().count(QStringLiteral("New account")), 0);

    ASSERT_EQ(onA.Finish(), 0) << onA.Report().toStdString();
    ASSERT_TRUE(WaitForLog(serverA, QStringLiteral("Disconnected"), 3));
    // Where A saved them when they left.
    std::map<QString, QString> saved;
    {
        QSqlDatabase check = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("check"));
        const QUrl url(db.Location());
        check.setHostName(url.host());
        check.setPort(url.port());
        check.setUserName(url.userName());
        check.setPassword(url.password());
        check.setDatabaseName(url.path().mid(1));
        ASSERT_TRUE(check.open());
        QSqlQuery query(check);
        ASSERT_TRUE(query.exec(QStringLiteral("SELECT name, x, y FROM accounts")));
        while (query.next())
            saved[query.value(0).toString()] =
                QStringLiteral("(%1, %2)").arg(query.value(1).toInt()).arg(query.value(2).toInt());
        check.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    ASSERT_EQ(saved.size(), 3u);

    // Now they play on B, with their accounts and where they were.
    Bots onB;
    onB.Start(portB, 3, 1);
    EXPECT_EQ(onB.Finish(), 0) << onB.Report().toStdString();
    EXPECT_TRUE(WaitForLog(serverB, QStringLiteral(" enters the game at "), 3));
    for (const auto& [name, at] : saved) {
        EXPECT_TRUE(serverB.Log().contains(QStringLiteral("Login ") + name + QStringLiteral(" on connection")))
            << name.toStdString();
        EXPECT_EQ(EnteredAt(serverB.Log(), name), at) << name.toStdString();
    }
    EXPECT_EQ(serverB.Log().count(QStringLiteral("New account")), 0);

    // Both at once, with a name new to both: each player gets in on one server only,
    // and the new name becomes one account.
    Bots againA, againB;
    againA.Start(portA, 4, 4);
    againB.Start(portB, 4, 4);
    againA.Finish();
    againB.Finish();
    // Every connection of both runs has been closed by its server.
    EXPECT_TRUE(WaitForLog(serverA, QStringLiteral("Disconnected"), 3 + 4));
    EXPECT_TRUE(WaitForLog(serverB, QStringLiteral("Disconnected"), 3 + 3 + 4));
    EXPECT_EQ(againA.Succeeded() + againB.Succeeded(), 4) << againA.Report().toStdString() << againB.Report().toStdString();
    EXPECT_EQ(serverA.Log().count(QStringLiteral("New account Bot004")) +
                  serverB.Log().count(QStringLiteral("New account Bot004")),
              1);
    for (int i = 1; i <= 4; ++i) {
        const QString name = QStringLiteral("Bot00%1").arg(i);
        const int entered = serverA.Log().count(name + QStringLiteral(" enters the game")) +
                            serverB.Log().count(name + QStringLiteral(" enters the game"));
        EXPECT_EQ(entered, i <= 3 ? 3 : 1) << name.toStdString();  // 1 on A, 1 on B before, 1 now
    }
}

TEST(PostgresServers, PlayersOfAServerThatDiedAreFreeOnceItsLeaseRunsOut)
{
    Database db(EBackend::Postgres);
    ASSERT_FALSE(db.Location().isEmpty()) << db.Error();
    support::TempFolder world("lease_world");
    servertest::WriteServerTestWorld(world.Path());
    constexpr int Lease = 15;
    ServerProcess serverA(world.Path(), db.Location(), Lease), serverB(world.Path(), db.Location(), Lease);
    const QString portA = serverA.Start(), portB = serverB.Start();
    ASSERT_FALSE(portA.isEmpty() || portB.isEmpty());

    Bots onA;
    onA.Start(portA, 1, 60);
    ASSERT_TRUE(WaitForLog(serverA, QStringLiteral("Bot001 enters the game at ")));
    serverA.Kill();  // its mark of Bot001 stays behind
    onA.Kill();

    // B keeps refusing until the lease has run out, then lets Bot001 in; no guess of
    // how long that takes but the lease itself, waited for generously.
    int refusals = 0;
    bool in = false;
    for (int attempt = 0; attempt < 60 && !in; ++attempt) {
        Bots tryB;
        tryB.Start(portB, 1, 1);
        in = tryB.Finish() == 0;
        refusals += !in;
        if (!in)
            QThread::msleep(1000);
    }
    EXPECT_TRUE(in) << serverB.Log().toStdString();
    EXPECT_GE(refusals, 1);
    EXPECT_TRUE(WaitForLog(serverB, QStringLiteral("Bot001 enters the game at ")));
    EXPECT_EQ(serverB.Log().count(QStringLiteral("name already in the game on another server")), refusals);
    EXPECT_EQ(serverB.Log().count(QStringLiteral("New account")), 0);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    TPostgresCluster::StopShared();
    return rc;
}
