// vxserver: the reference game server, headless, one console line per event.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStandardPaths>

#include <csignal>
#include <exception>
#include <utility>

#include "game_server.h"
#include "platform/console.h"
#include "platform/game_path.h"
#include "platform/version.h"
#include "stop_signals.h"

namespace {

bool ParsePort(const QString& text, uint16_t& port)
{
    bool ok = false;
    const uint value = text.toUInt(&ok);
    if (!ok || value > 65535)
        return false;
    port = uint16_t(value);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vxserver"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(platform::ProgramVersion));
#ifdef SIGPIPE
    // A console reader that went away must not end the server before it has saved.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    // From here on a stop signal waits for the event loop instead of ending the process.
    server::TStopSignals stopSignals;

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The reference game server."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption game(QStringLiteral("game"), QStringLiteral("The game folder of the world to run."),
                                  QStringLiteral("DIR"));
    const QCommandLineOption tcp(QStringLiteral("tcp-port"), QStringLiteral("TCP port (default 12578)."),
                                 QStringLiteral("N"), QStringLiteral("12578"));
    const QCommandLineOption udp(QStringLiteral("udp-port"),
                                 QStringLiteral("First UDP port of the range from which each logged-in connection "
                                                "gets a random free one (default 12577; 0 = any free ports)."),
                                 QStringLiteral("N"), QStringLiteral("12577"));
    const QCommandLineOption udpPorts(QStringLiteral("udp-ports"),
                                      QStringLiteral("Number of UDP ports in that range (default 1024)."),
                                      QStringLiteral("N"), QStringLiteral("1024"));
    const QCommandLineOption pending(QStringLiteral("max-pending-per-address"),
                                     QStringLiteral("Connections of one address that have not logged in yet "
                                                    "(default 4); more are refused as full."),
                                     QStringLiteral("N"), QStringLiteral("4"));
    const QCommandLineOption connections(QStringLiteral("max-connections-per-address"),
                                         QStringLiteral("Connections of one address in all, logged in or not "
                                                        "(default 8); more are refused as full."),
                                         QStringLiteral("N"), QStringLiteral("8"));
    const QCommandLineOption names(QStringLiteral("names-per-address"),
                                   QStringLiteral("Names of one address answered at once in 10 seconds (default 5); "
                                                  "more are answered one a second."),
                                   QStringLiteral("N"), QStringLiteral("5"));
    const QCommandLineOption newAccounts(QStringLiteral("new-accounts-per-minute"),
                                         QStringLiteral("New accounts one address may create per minute (default 3)."),
                                         QStringLiteral("N"), QStringLiteral("3"));
    const QCommandLineOption data(QStringLiteral("data"),
                                  QStringLiteral("Folder of the database vxserver.db (default: the user's data "
                                                 "folder, e.g. ~/.local/share/vxserver)."),
                                  QStringLiteral("DIR"));
    const QCommandLineOption database(
        QStringLiteral("database"),
        QStringLiteral("A PostgreSQL database shared with other servers instead of vxserver.db: "
                       "postgresql://USER[:PASSWORD]@HOST[:PORT]/DATABASE[?OPTION=VALUE&...]."),
        QStringLiteral("URL"));
    const QCommandLineOption lease(QStringLiteral("login-lease"),
                                   QStringLiteral("Seconds a player's login mark in the database holds without "
                                                  "renewal (default 30; renewed every third of it)."),
                                   QStringLiteral("S"), QStringLiteral("30"));
    const QCommandLineOption npcs(QStringLiteral("npcs"), QStringLiteral("Server characters (default 12)."),
                                  QStringLiteral("N"), QStringLiteral("12"));
    const QCommandLineOption welcome(QStringLiteral("welcome"),
                                     QStringLiteral("The welcome text (Latin-1, no control characters)."),
                                     QStringLiteral("TEXT"));
    const QCommandLineOption bind(QStringLiteral("bind"),
                                  QStringLiteral("IPv4 address to listen on (default 0.0.0.0)."),
                                  QStringLiteral("ADDR"), QStringLiteral("0.0.0.0"));
    parser.addOptions({game, tcp, udp, udpPorts, data, database, lease, npcs, welcome, bind, pending, connections,
                       newAccounts, names});
    parser.process(app);

    server::TServerOptions options;
    if (!parser.isSet(game)) {
        platform::ConsoleLine("vxserver: --game DIR is required");
        return 2;
    }
    options.GameFolder = platform::WithTrailingSeparator(parser.value(game).toStdString());
    bool ok = ParsePort(parser.value(tcp), options.TcpPort) && ParsePort(parser.value(udp), options.UdpPort);
    bool npcsOk = false;
    options.Npcs = parser.value(npcs).toInt(&npcsOk);
    if (!ok || !npcsOk || options.Npcs < 0 || options.Npcs > 1000) {
        platform::ConsoleLine("vxserver: ports are 0 to 65535 and --npcs 0 to 1000");
        return 2;
    }
    bool rangeOk = false, pendingOk = false, accountsOk = false, connectionsOk = false, namesOk = false;
    options.UdpPorts = parser.value(udpPorts).toInt(&rangeOk);
    options.MaxPendingPerAddress = parser.value(pending).toInt(&pendingOk);
    options.NewAccountsPerAddress = parser.value(newAccounts).toInt(&accountsOk);
    options.MaxConnectionsPerAddress = parser.value(connections).toInt(&connectionsOk);
    options.NamesPerAddress = parser.value(names).toInt(&namesOk);
    if (!rangeOk || options.UdpPorts < 1 || int(options.UdpPort) + options.UdpPorts > 65536) {
        platform::ConsoleLine("vxserver: --udp-ports is 1 or more, and the range ends at 65535 at most");
        return 2;
    }
    if (!pendingOk || !accountsOk || options.MaxPendingPerAddress < 1 || options.MaxPendingPerAddress > 63 ||
        options.NewAccountsPerAddress < 0 || options.NewAccountsPerAddress > 100000) {
        platform::ConsoleLine("vxserver: --max-pending-per-address is 1 to 63 and --new-accounts-per-minute 0 to 100000");
        return 2;
    }
    if (!connectionsOk || options.MaxConnectionsPerAddress < 1 || options.MaxConnectionsPerAddress > 63) {
        platform::ConsoleLine("vxserver: --max-connections-per-address is 1 to 63");
        return 2;
    }
    if (!namesOk || options.NamesPerAddress < 1 || options.NamesPerAddress > 100000) {
        platform::ConsoleLine("vxserver: --names-per-address is 1 to 100000");
        return 2;
    }
    options.Bind = QHostAddress(parser.value(bind));
    if (options.Bind.protocol() != QAbstractSocket::IPv4Protocol) {
        platform::ConsoleLine("vxserver: --bind takes an IPv4 address");
        return 2;
    }
    options.DataFolder = parser.isSet(data)
                             ? parser.value(data)
                             : QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (parser.isSet(database)) {
        options.Database = parser.value(database);
        if (!server::IsPostgresUrl(options.Database)) {
            platform::ConsoleLine("vxserver: --database takes a postgresql:// URL");
            return 2;
        }
    }
    bool leaseOk = false;
    options.LoginLease = parser.value(lease).toInt(&leaseOk);
    if (!leaseOk || options.LoginLease < 3 || options.LoginLease > 3600) {
        platform::ConsoleLine("vxserver: --login-lease is 3 to 3600 seconds");
        return 2;
    }
    if (parser.isSet(welcome))
        options.Welcome = parser.value(welcome);
    // Clients show texts in the game's single-byte font: Latin-1 on the wire.
    if (!server::SendableText(options.Welcome)) {
        platform::ConsoleLine("vxserver: --welcome must be Latin-1 text without control characters");
        return 2;
    }

    std::unique_ptr<server::TGameServer> gameServer;
    try {
        gameServer = std::make_unique<server::TGameServer>(options);
    } catch (const std::exception& e) {
        platform::ConsoleLine(std::string("vxserver: ") + e.what());
        return 1;
    }
    if (!gameServer->Start())
        return 1;

    bool stopping = false;
    QObject::connect(&stopSignals, &server::TStopSignals::StopRequested, &app, [&](int) {
        if (std::exchange(stopping, true))
            return;
        platform::ConsoleLine("Stopping.");
        gameServer->Shutdown();
        app.quit();
    });
    const int rc = app.exec();
    gameServer.reset();
    return rc;
}
