// Player accounts: salted password hashes and saved places in SQLite.
#include "accounts.h"

#include <QMessageAuthenticationCode>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>
#include <QVariant>

#include <sodium.h>

#include <mutex>
#include <stdexcept>

namespace server {
namespace {

constexpr char LegacyScheme[] = "pbkdf2-sha256";
constexpr char Argon2Prefix[] = "$argon2id$";

void InitSodium()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (sodium_init() < 0)
            throw std::runtime_error("libsodium cannot be initialised");
    });
}

bool VerifyLegacy(const QByteArray& password, const QString& stored);

[[noreturn]] void Fail(const QString& what, const QSqlError& error)
{
    throw std::runtime_error((what + ": " + error.text()).toStdString());
}

// Compares without stopping at the first difference, so the time taken tells an
// attacker nothing about how much of a guess was right.
bool SameBytes(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace

QByteArray Pbkdf2Sha256(const QByteArray& password, const QByteArray& salt, int iterations, int length)
{
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, password);
    QByteArray key;
    for (quint32 block = 1; key.size() < length; ++block) {
        QByteArray u = salt;
        u.append(char(block >> 24)).append(char(block >> 16)).append(char(block >> 8)).append(char(block));
        mac.reset();
        mac.addData(u);
        u = mac.result();
        QByteArray t = u;
        for (int i = 1; i < iterations; ++i) {
            mac.reset();
            mac.addData(u);
            u = mac.result();
            for (qsizetype j = 0; j < t.size(); ++j)
                t[j] = char(t[j] ^ u[j]);
        }
        key.append(t);
    }
    return key.left(length);
}

QString FoldedName(const QString& name)
{
    QString folded = name;
    for (QChar& c : folded) {
        const char16_t u = c.unicode();
        if ((u >= u'A' && u <= u'Z') || (u >= 0xC0 && u <= 0xDE && u != 0xD7))
            c = QChar(char16_t(u + 0x20));
    }
    return folded;
}

bool SameName(const QString& a, const QString& b) { return a.size() == b.size() && FoldedName(a) == FoldedName(b); }

bool AcceptablePassword(const QByteArray& password)
{
    return password.size() <= MaxPasswordLength && !password.contains('\0');
}

QString HashPassword(const QByteArray& password, const TPasswordCost& cost)
{
    InitSodium();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, password.constData(), static_cast<unsigned long long>(password.size()),
                              cost.Passes, cost.Memory, crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw std::runtime_error("password hashing ran out of memory");
    return QString::fromLatin1(out);
}

bool VerifyPassword(const QByteArray& password, const QString& stored)
{
    if (!AcceptablePassword(password))
        return false;
    if (!stored.startsWith(QLatin1String(Argon2Prefix)))
        return VerifyLegacy(password, stored);
    InitSodium();
    const QByteArray form = stored.toLatin1();
    if (form.size() >= crypto_pwhash_STRBYTES)
        return false;
    return crypto_pwhash_str_verify(form.constData(), password.constData(),
                                    static_cast<unsigned long long>(password.size())) == 0;
}

bool NeedsRehash(const QString& stored, const TPasswordCost& cost)
{
    if (!stored.startsWith(QLatin1String(Argon2Prefix)))
        return true;
    InitSodium();
    const QByteArray form = stored.toLatin1();
    return form.size() >= crypto_pwhash_STRBYTES ||
           crypto_pwhash_str_needs_rehash(form.constData(), cost.Passes, cost.Memory) != 0;
}

namespace {

bool VerifyLegacy(const QByteArray& password, const QString& stored)
{
    const QStringList parts = stored.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts[0] != QLatin1String(LegacyScheme))
        return false;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    if (!ok || iterations < 1 || iterations > 10'000'000)
        return false;
    const QByteArray salt = QByteArray::fromHex(parts[2].toLatin1());
    const QByteArray hash = QByteArray::fromHex(parts[3].toLatin1());
    if (salt.isEmpty() || hash.isEmpty())
        return false;
    return SameBytes(Pbkdf2Sha256(password, salt, iterations, int(hash.size())), hash);
}

}  // namespace

TPasswordCheck::EResult TPasswordCheck::Run(const QByteArray& password, QString& hashed) const
{
    hashed.clear();
    if (NewAccount) {
        hashed = HashPassword(password, Cost);
        return EResult::Hashed;
    }
    if (!VerifyPassword(password, Stored))
        return EResult::Mismatch;
    if (NeedsRehash(Stored, Cost))
        hashed = HashPassword(password, Cost);
    return EResult::Matches;
}

bool IsPostgresUrl(const QString& text)
{
    return text.startsWith(QLatin1String("postgresql://")) || text.startsWith(QLatin1String("postgres://"));
}

QString LoggableLocation(const QString& location)
{
    if (!IsPostgresUrl(location))
        return location;
    QUrl url(location);
    url.setPassword(QString());
    // A password can also come as an option.
    QUrlQuery query(url);
    if (query.hasQueryItem(QStringLiteral("password"))) {
        query.removeAllQueryItems(QStringLiteral("password"));
        url.setQuery(query);
    }
    return url.toString(QUrl::RemovePassword);
}

TAccountStore::TAccountStore(const QString& location, const QString& connectionName)
    : location_(LoggableLocation(location)), connection_(connectionName), postgres_(IsPostgresUrl(location))
{
    try {
        Open(location);
    } catch (...) {
        // No destructor runs for a store that never was: its connection goes here.
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(connection_);
        throw;
    }
}

void TAccountStore::Open(const QString& location)
{
    if (postgres_) {
        const QUrl url(location, QUrl::StrictMode);
        const QString database = url.path().mid(1);
        if (!url.isValid() || database.isEmpty() || database.contains(QLatin1Char('/')))
            throw std::runtime_error("cannot read the database URL " + location_.toStdString() +
                                     ": expected postgresql://USER[:PASSWORD]@HOST[:PORT]/DATABASE");
        db_ = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection_);
        if (!db_.isValid())
            throw std::runtime_error("the PostgreSQL driver of Qt SQL is not installed (Debian: libqt6sql6-psql)");
        db_.setHostName(url.host());
        if (url.port() > 0)
            db_.setPort(url.port());
        db_.setUserName(url.userName());
        db_.setPassword(url.password());
        db_.setDatabaseName(database);
        // The options go to libpq as they are; QPSQL separates them with semicolons.
        QStringList options;
        for (const auto& [key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
            if (key.contains(QLatin1Char(';')) || value.contains(QLatin1Char(';')))
                throw std::runtime_error("the database URL " + location_.toStdString() +
                                         " has an option with a semicolon");
            options << key + QLatin1Char('=') + value;
        }
        db_.setConnectOptions(options.join(QLatin1Char(';')));
        if (!db_.open())
            Fail(QStringLiteral("cannot open the database ") + location_, db_.lastError());
        // Warnings of CREATE ... IF NOT EXISTS are nobody's business.
        Exec(QStringLiteral("SET client_min_messages = warning"));
        // Names compare as SQLite's NOCASE does: ASCII letters without regard to case,
        // everything else as it is (lower() under the "C" collation folds only ASCII).
        Exec(QStringLiteral("CREATE TABLE IF NOT EXISTS accounts ("
                            " id BIGSERIAL PRIMARY KEY,"
                            " name TEXT COLLATE \"C\" NOT NULL,"
                            " password TEXT NOT NULL,"
                            " shape INTEGER NOT NULL DEFAULT 0,"
                            " x INTEGER, y INTEGER,"
                            " lift INTEGER NOT NULL DEFAULT 0,"
                            " facing INTEGER NOT NULL DEFAULT 8,"
                            " created TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP)"));
        Exec(QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS accounts_name ON accounts (lower(name))"));
        Exec(QStringLiteral("ALTER TABLE accounts ADD COLUMN IF NOT EXISTS folded TEXT COLLATE \"C\""));
        Exec(QStringLiteral("CREATE TABLE IF NOT EXISTS logins ("
                            " account BIGINT PRIMARY KEY REFERENCES accounts (id) ON DELETE CASCADE,"
                            " server TEXT NOT NULL,"
                            " expires BIGINT NOT NULL)"));
        FoldStoredNames();
        Exec(QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS accounts_folded ON accounts (folded)"));
        return;
    }
    db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
    db_.setDatabaseName(location);
    if (!db_.open())
        Fail(QStringLiteral("cannot open the database ") + location_, db_.lastError());
    Exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    Exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    Exec(QStringLiteral("PRAGMA busy_timeout=2000"));
    Exec(QStringLiteral("PRAGMA foreign_keys=ON"));
    Exec(QStringLiteral("CREATE TABLE IF NOT EXISTS accounts ("
                        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                        " name TEXT NOT NULL UNIQUE COLLATE NOCASE,"
                        " password TEXT NOT NULL,"
                        " shape INTEGER NOT NULL DEFAULT 0,"
                        " x INTEGER, y INTEGER,"
                        " lift INTEGER NOT NULL DEFAULT 0,"
                        " facing INTEGER NOT NULL DEFAULT 8,"
                        " created TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP)"));
    Exec(QStringLiteral("CREATE TABLE IF NOT EXISTS logins ("
                        " account INTEGER PRIMARY KEY REFERENCES accounts (id) ON DELETE CASCADE,"
                        " server TEXT NOT NULL,"
                        " expires INTEGER NOT NULL)"));
    bool hasFolded = false;
    {
        QSqlQuery columns(db_);
        if (!columns.exec(QStringLiteral("PRAGMA table_info(accounts)")))
            Fail(QStringLiteral("reading the accounts table"), columns.lastError());
        while (columns.next())
            hasFolded = hasFolded || columns.value(1).toString() == QLatin1String("folded");
    }
    if (!hasFolded)
        Exec(QStringLiteral("ALTER TABLE accounts ADD COLUMN folded TEXT"));
    FoldStoredNames();
    Exec(QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS accounts_folded ON accounts (folded)"));
}

void TAccountStore::FoldStoredNames()
{
    QSqlQuery unfolded;
    Run(unfolded, QStringLiteral("SELECT id, name FROM accounts WHERE folded IS NULL ORDER BY id"), {},
        "reading names to fold");
    std::vector<std::pair<qlonglong, QString>> rows;
    while (unfolded.next())
        rows.emplace_back(unfolded.value(0).toLongLong(), unfolded.value(1).toString());
    for (const auto& [id, name] : rows) {
        QString folded = FoldedName(name);
        QSqlQuery taken;
        Run(taken, QStringLiteral("SELECT 1 FROM accounts WHERE folded = ?"), {folded}, "folded name lookup");
        // A control character never occurs in a name: this key matches no name.
        if (taken.next())
            folded = QStringLiteral("\x01%1").arg(id);
        QSqlQuery update;
        Run(update, QStringLiteral("UPDATE accounts SET folded = ? WHERE id = ? AND folded IS NULL"),
            {folded, QVariant::fromValue<qlonglong>(id)}, "folding a stored name");
    }
}

TAccountStore::~TAccountStore()
{
    db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(connection_);
}

QString TAccountStore::Now() const
{
    return postgres_ ? QStringLiteral("CAST(EXTRACT(EPOCH FROM CURRENT_TIMESTAMP) AS BIGINT)")
                     : QStringLiteral("CAST(strftime('%s', 'now') AS INTEGER)");
}

void TAccountStore::Exec(const QString& sql)
{
    QSqlQuery query(db_);
    if (!query.exec(sql))
        Fail(sql, query.lastError());
}

void TAccountStore::Reconnect()
{
    db_.close();
    if (!db_.open())
        Fail(QStringLiteral("cannot open the database ") + location_ + QStringLiteral(" again"), db_.lastError());
}

void TAccountStore::Run(QSqlQuery& query, const QString& sql, const QVariantList& values, const char* what)
{
    for (int attempt = 0;; ++attempt) {
        query = QSqlQuery(db_);
        bool ok = query.prepare(sql);
        for (const QVariant& value : values)
            query.addBindValue(value);
        ok = ok && query.exec();
        if (ok)
            return;
        const QSqlError error = query.lastError();
        // A database server that restarted, or a connection cut on the way, leaves
        // the connection dead; one fresh connection is tried before giving up. Only
        // outside a transaction, which a new connection would not continue.
        if (attempt == 0 && postgres_) {
            QSqlQuery probe(db_);
            if (!probe.exec(QStringLiteral("SELECT 1"))) {
                Reconnect();
                continue;
            }
        }
        Fail(QString::fromLatin1(what), error);
    }
}

std::optional<TAccount> TAccountStore::Find(const QString& name, QString* storedPassword)
{
    QSqlQuery query;
    // The folded name finds the account; an older account whose name folds like an
    // even older one's is found by its exact name, which wins.
    Run(query,
        postgres_ ? QStringLiteral("SELECT id, name, shape, x, y, lift, facing, password FROM accounts"
                                   " WHERE folded = ? OR name = CAST(? AS TEXT) COLLATE \"C\""
                                   " ORDER BY (name = CAST(? AS TEXT) COLLATE \"C\") DESC LIMIT 1")
                  : QStringLiteral("SELECT id, name, shape, x, y, lift, facing, password FROM accounts"
                                   " WHERE folded = ? OR name = ? COLLATE BINARY"
                                   " ORDER BY (name = ? COLLATE BINARY) DESC LIMIT 1"),
        {FoldedName(name), name, name}, "account lookup");
    if (!query.next())
        return std::nullopt;
    TAccount account;
    account.Id = query.value(0).toLongLong();
    account.Name = query.value(1).toString();
    account.Shape = uint16_t(query.value(2).toUInt());
    account.HasPosition = !query.value(3).isNull() && !query.value(4).isNull();
    account.X = uint16_t(query.value(3).toUInt());
    account.Y = uint16_t(query.value(4).toUInt());
    account.Lift = uint8_t(query.value(5).toUInt());
    account.Facing = uint8_t(query.value(6).toUInt());
    if (storedPassword)
        *storedPassword = query.value(7).toString();
    return account;
}

std::optional<TAccount> TAccountStore::Create(const QString& name, const QString& hashedPassword)
{
    // The unique index decides within the insert: of two servers inserting one name
    // at once, one inserts and the other gets no row back.
    QSqlQuery insert;
    Run(insert,
        QStringLiteral("INSERT INTO accounts (name, folded, password) VALUES (?, ?, ?) ON CONFLICT DO NOTHING RETURNING id"),
        {name, FoldedName(name), hashedPassword}, "account creation");
    if (!insert.next())
        return std::nullopt;
    TAccount account;
    account.Id = insert.value(0).toLongLong();
    account.Name = name;
    return account;
}

void TAccountStore::SetPassword(int64_t id, const QString& hashedPassword)
{
    QSqlQuery update;
    Run(update, QStringLiteral("UPDATE accounts SET password = ? WHERE id = ?"),
        {hashedPassword, QVariant::fromValue<qlonglong>(id)}, "password update");
}

TAccountStore::ELogin TAccountStore::Login(const QString& name, const QByteArray& password, TAccount& account)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        TPasswordCheck check;
        const std::optional<TAccount> found = Find(name, &check.Stored);
        check.NewAccount = !found;
        QString hashed;
        switch (check.Run(password, hashed)) {
        case TPasswordCheck::EResult::Mismatch:
            return ELogin::BadPassword;
        case TPasswordCheck::EResult::Matches:
            account = *found;
            if (!hashed.isEmpty())
                SetPassword(account.Id, hashed);
            return ELogin::Accepted;
        case TPasswordCheck::EResult::Hashed:
            break;
        }
        if (std::optional<TAccount> created = Create(name, hashed)) {
            account = *created;
            return ELogin::Created;
        }
        // Created meanwhile elsewhere: checked against that account instead.
    }
    throw std::runtime_error("account creation: the name was created and gone again");
}

void TAccountStore::SavePlaces(const std::vector<TSavedPlace>& places, const QString& server)
{
    if (places.empty())
        return;
    // A lost connection is found (and replaced) before the transaction starts.
    if (postgres_) {
        QSqlQuery probe;
        Run(probe, QStringLiteral("SELECT 1"), {}, "database check");
    }
    if (!db_.transaction())
        Fail(QStringLiteral("begin"), db_.lastError());
    QSqlQuery query(db_);
    const QString update = QStringLiteral("UPDATE accounts SET shape = ?, x = ?, y = ?, lift = ?, facing = ? WHERE id = ?");
    query.prepare(server.isEmpty() ? update
                                   : update + QStringLiteral(" AND EXISTS (SELECT 1 FROM logins"
                                                             " WHERE logins.account = accounts.id AND logins.server = ?)"));
    for (const TSavedPlace& place : places) {
        query.addBindValue(place.Shape);
        query.addBindValue(place.X);
        query.addBindValue(place.Y);
        query.addBindValue(place.Lift);
        query.addBindValue(place.Facing);
        query.addBindValue(QVariant::fromValue<qlonglong>(place.Id));
        if (!server.isEmpty())
            query.addBindValue(server);
        if (!query.exec()) {
            const QSqlError error = query.lastError();
            db_.rollback();
            Fail(QStringLiteral("saving places"), error);
        }
    }
    if (!db_.commit())
        Fail(QStringLiteral("commit"), db_.lastError());
}

void TAccountStore::Checkpoint()
{
    if (!postgres_)
        Exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
}

bool TAccountStore::ClaimLogin(int64_t id, const QString& server, int leaseSeconds)
{
    // One statement: a mark of another server stands unless its lease ran out on the
    // database's clock, whichever server's clock is off.
    QSqlQuery claim;
    Run(claim,
        QStringLiteral("INSERT INTO logins (account, server, expires) VALUES (?, ?, %1 + %2)"
                       " ON CONFLICT (account) DO UPDATE SET server = excluded.server, expires = excluded.expires"
                       " WHERE logins.expires < %1 OR logins.server = excluded.server")
            .arg(Now())
            .arg(leaseSeconds),
        {QVariant::fromValue<qlonglong>(id), server}, "login mark");
    return claim.numRowsAffected() > 0;
}

void TAccountStore::ReleaseLogin(int64_t id, const QString& server)
{
    QSqlQuery release;
    Run(release, QStringLiteral("DELETE FROM logins WHERE account = ? AND server = ?"),
        {QVariant::fromValue<qlonglong>(id), server}, "login mark release");
}

void TAccountStore::ReleaseLogins(const QString& server)
{
    QSqlQuery release;
    Run(release, QStringLiteral("DELETE FROM logins WHERE server = ?"), {server}, "login marks release");
}

std::vector<int64_t> TAccountStore::RenewLogins(const QString& server, int leaseSeconds)
{
    QSqlQuery renew;
    Run(renew, QStringLiteral("UPDATE logins SET expires = %1 + %2 WHERE server = ?").arg(Now()).arg(leaseSeconds),
        {server}, "login marks renewal");
    QSqlQuery held;
    Run(held, QStringLiteral("SELECT account FROM logins WHERE server = ?"), {server}, "login marks");
    std::vector<int64_t> ids;
    while (held.next())
        ids.push_back(held.value(0).toLongLong());
    return ids;
}

}  // namespace server
