// Player accounts and their saved places, kept in an SQLite database (the embedded
// default) or in PostgreSQL, which several servers may share.
//
// Passwords are never stored: each account keeps the Argon2id hash of its password
// (libsodium's crypto_pwhash_str form, "$argon2id$v=19$m=...,t=...,p=1$<salt>$<hash>",
// which carries its own salt and cost). Accounts made before Argon2id keep the older
// form "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>" until their next successful
// login, which stores the Argon2id hash instead.
//
// A password is compared as the exact bytes the client sent. Passwords longer than
// MaxPasswordLength bytes or holding a zero byte are refused before any hashing:
// HMAC, under the older form, pads a short key with zero bytes and hashes a key
// longer than 64 bytes, so without this rule such passwords would match others.
//
// SQLite runs in WAL mode. On either database an account is committed the moment it
// is created, and positions are written in batches every few seconds, so a crash
// loses at most those seconds of walking and never an account.
//
// Names compare by one rule everywhere, in the database as in the game: without
// regard to the case of Latin-1 letters (FoldedName). Each account stores its folded
// name beside the name as it was typed.
//
// Servers that share one database never create an account twice: the database's own
// unique index on the folded name decides, inside the insert, which of two servers
// creating one name wins; the other is told the name exists. A player logged in on one server is marked in the table
// `logins` with that server's name and a lease on the database's clock. The server
// renews the leases of its players every third of a lease while it runs and deletes a
// player's mark when the player leaves. A server that dies without clearing its marks
// holds them until the lease runs out (LoginLease); a server started again under the
// same name (its host and TCP port) clears them at once, since it holds nobody yet.
#pragma once

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace server {

// PBKDF2 with HMAC-SHA256 as the pseudo-random function; `length` bytes of key.
// Only to check passwords stored in the older form.
QByteArray Pbkdf2Sha256(const QByteArray& password, const QByteArray& salt, int iterations, int length);

inline constexpr int MaxPasswordLength = 64;

// A name as it is compared: Latin-1 capitals (A-Z, and \xC0-\xDE but for the sign
// \xD7) as their small letters, everything else as it is.
QString FoldedName(const QString& name);
// The folded name as a key of plain tables (UTF-8).
inline std::string AccountKey(const QString& name) { return FoldedName(name).toStdString(); }
// Whether two names are one name under that rule.
bool SameName(const QString& a, const QString& b);

// Argon2id cost: passes over the memory, and the memory in bytes. The default takes
// a few tens of milliseconds per check on one core of a small server.
struct TPasswordCost {
    unsigned long long Passes = 2;
    size_t Memory = size_t(8) << 20;
};
// The cheapest cost libsodium allows; for tests.
inline constexpr TPasswordCost CheapPasswordCost{1, 8192};

// Whether the server considers a password at all: at most MaxPasswordLength bytes,
// no zero byte.
bool AcceptablePassword(const QByteArray& password);

// The stored Argon2id form of a password under a fresh random salt.
QString HashPassword(const QByteArray& password, const TPasswordCost& cost = {});
// Whether the password matches a stored form (Argon2id or the older PBKDF2 form); a
// malformed form, or a password that is not acceptable, matches nothing.
bool VerifyPassword(const QByteArray& password, const QString& stored);
// Whether a stored form should be replaced at the next successful login: the older
// form, or Argon2id under another cost.
bool NeedsRehash(const QString& stored, const TPasswordCost& cost = {});

struct TAccount {
    int64_t Id = 0;
    QString Name;
    uint16_t Shape = 0;
    bool HasPosition = false;  // false until the first save of a new player
    uint16_t X = 0, Y = 0;
    uint8_t Lift = 0;
    uint8_t Facing = 8;
};

struct TSavedPlace {
    int64_t Id;
    uint16_t Shape;
    uint16_t X, Y;
    uint8_t Lift, Facing;
};

// The slow half of a login, which touches no database and may run on any thread:
// checking a password against its stored form, or hashing a new account's password.
struct TPasswordCheck {
    enum class EResult { Matches, Mismatch, Hashed };
    bool NewAccount = false;
    QString Stored;      // an existing account's stored form
    TPasswordCost Cost;  // for a new hash

    // Matches or Mismatch for an existing account; Hashed (with `hashed` set) for a
    // new one. A match of a stored form that needs rehashing sets `hashed` to the
    // new form, to be stored; otherwise `hashed` is left empty.
    EResult Run(const QByteArray& password, QString& hashed) const;
};

// Whether a --database text names a PostgreSQL database ("postgresql://" or
// "postgres://").
bool IsPostgresUrl(const QString& text);
// A database location as it may be logged: a URL without its password.
QString LoggableLocation(const QString& location);

inline constexpr int LoginLease = 30;  // seconds a login mark holds without renewal

// One thread only (the server's main thread). Every failure of the database raises
// std::runtime_error with the driver's message (never with a password).
class TAccountStore {
public:
    // Opens the database: an SQLite file (created when needed) or a PostgreSQL URL
    // postgresql://USER[:PASSWORD]@HOST[:PORT]/DATABASE[?OPTION=VALUE&...] whose options
    // go to libpq as they are (sslmode, connect_timeout, host for a socket folder).
    // The tables are created when missing. `connectionName` keeps several stores in
    // one process apart.
    TAccountStore(const QString& location, const QString& connectionName);
    ~TAccountStore();
    TAccountStore(const TAccountStore&) = delete;
    TAccountStore& operator=(const TAccountStore&) = delete;

    enum class ELogin { Accepted, Created, BadPassword };
    // The first login of a name creates its account with that password; later logins
    // must match. Names compare without regard to letter case. Hashes on the calling
    // thread; the server splits the same steps around a worker instead (Find, then
    // TPasswordCheck elsewhere, then Create for a new name).
    ELogin Login(const QString& name, const QByteArray& password, TAccount& account);

    // The account of a name and its stored password form, or nothing.
    std::optional<TAccount> Find(const QString& name, QString* storedPassword = nullptr);
    // Creates the account of a name with an already hashed password; nothing when
    // the name has an account already (another server may have created it since the
    // last Find).
    std::optional<TAccount> Create(const QString& name, const QString& hashedPassword);
    // Replaces the stored password form of an account (a rehash at login).
    void SetPassword(int64_t id, const QString& hashedPassword);

    // Writes the places in one transaction; with a server name, only those of the
    // accounts whose login mark that server holds (a player taken over by another
    // server is that server's to save).
    void SavePlaces(const std::vector<TSavedPlace>& places, const QString& server = {});
    // Writes everything to the main database file (at shutdown; SQLite only).
    void Checkpoint();

    // Marks an account as playing on `server` for `leaseSeconds`; false when another
    // server holds an unexpired mark of it. A mark of the same server is renewed.
    bool ClaimLogin(int64_t id, const QString& server, int leaseSeconds = LoginLease);
    // Deletes the mark of an account, if `server` holds it.
    void ReleaseLogin(int64_t id, const QString& server);
    // Deletes every mark of `server` (at its start and its end).
    void ReleaseLogins(const QString& server);
    // Renews every mark of `server`; the accounts it still holds, in no order (one
    // missing was taken over after its lease ran out).
    std::vector<int64_t> RenewLogins(const QString& server, int leaseSeconds = LoginLease);

    bool Postgres() const { return postgres_; }
    // The location without a password.
    const QString& Location() const { return location_; }

private:
    void Open(const QString& location);
    void Exec(const QString& sql);
    // Gives accounts stored before names were folded their folded name. Of two such
    // accounts whose names fold alike, the older keeps the name; the later one is
    // found only by its name exactly as stored.
    void FoldStoredNames();
    // Prepares, binds and runs a statement; once more on a fresh connection when the
    // connection to a database server was lost.
    void Run(QSqlQuery& query, const QString& sql, const QVariantList& values, const char* what);
    void Reconnect();
    // The database's clock in whole seconds, as SQL.
    QString Now() const;

    QString location_;
    QString connection_;
    bool postgres_ = false;
    QSqlDatabase db_;
};

}  // namespace server
