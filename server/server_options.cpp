// vxserver's command line, checked value by value.
#include "server_options.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStandardPaths>

#include "accounts.h"
#include "net/protocol_constants.h"
#include "platform/game_path.h"

namespace server {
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

TParsedServerOptions& Refuse(TParsedServerOptions& parsed, const char* why)
{
    parsed.Error = QStringLiteral("vxserver: ") + QLatin1String(why);
    parsed.ExitCode = 2;
    return parsed;
}

}  // namespace

TParsedServerOptions ParseServerOptions(const QStringList& arguments)
{
    TParsedServerOptions parsed;
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The reference game server."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption game(QStringLiteral("game"), QStringLiteral("The game folder of the world to run."),
                                  QStringLiteral("DIR"));
    const QCommandLineOption tcp(QStringLiteral("tcp-port"), QStringLiteral("TCP port (default 12578)."),
                                 QStringLiteral("N"), QString::number(net::DefaultServerTcpPort));
    const QCommandLineOption udp(QStringLiteral("udp-port"),
                                 QStringLiteral("First UDP port of the range from which each logged-in connection "
                                                "gets a random free one (default 12577; 0 = any free ports)."),
                                 QStringLiteral("N"), QString::number(net::DefaultServerUdpPort));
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

    if (!parser.parse(arguments)) {
        parsed.Error = QStringLiteral("vxserver: ") + parser.errorText();
        parsed.ExitCode = 1;
        return parsed;
    }
    if (parser.isSet(help)) {
        parsed.Help = true;
        parsed.Text = parser.helpText();
        return parsed;
    }
    if (parser.isSet(version)) {
        parsed.Version = true;
        parsed.Text = QCoreApplication::applicationName() + QLatin1Char(' ') + QCoreApplication::applicationVersion() +
                      QLatin1Char('\n');
        return parsed;
    }

    TServerOptions& options = parsed.Options;
    if (!parser.isSet(game))
        return Refuse(parsed, "--game DIR is required");
    options.GameFolder = platform::WithTrailingSeparator(parser.value(game).toStdString());
    // A whole number from lowest to highest, or false.
    auto numberIn = [&parser](const QCommandLineOption& option, int lowest, int highest, int& value) {
        bool ok = false;
        value = parser.value(option).toInt(&ok);
        return ok && value >= lowest && value <= highest;
    };
    if (!ParsePort(parser.value(tcp), options.TcpPort) || !ParsePort(parser.value(udp), options.UdpPort) ||
        !numberIn(npcs, 0, 1000, options.Npcs))
        return Refuse(parsed, "ports are 0 to 65535 and --npcs 0 to 1000");
    if (!numberIn(udpPorts, 1, 65536 - int(options.UdpPort), options.UdpPorts))
        return Refuse(parsed, "--udp-ports is 1 or more, and the range ends at 65535 at most");
    if (!numberIn(pending, 1, 63, options.MaxPendingPerAddress) ||
        !numberIn(newAccounts, 0, 100000, options.NewAccountsPerAddress))
        return Refuse(parsed, "--max-pending-per-address is 1 to 63 and --new-accounts-per-minute 0 to 100000");
    if (!numberIn(connections, 1, 63, options.MaxConnectionsPerAddress))
        return Refuse(parsed, "--max-connections-per-address is 1 to 63");
    if (!numberIn(names, 1, 100000, options.NamesPerAddress))
        return Refuse(parsed, "--names-per-address is 1 to 100000");
    options.Bind = QHostAddress(parser.value(bind));
    if (options.Bind.protocol() != QAbstractSocket::IPv4Protocol)
        return Refuse(parsed, "--bind takes an IPv4 address");
    options.DataFolder = parser.isSet(data)
                             ? parser.value(data)
                             : QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (parser.isSet(database)) {
        options.Database = parser.value(database);
        if (!IsPostgresUrl(options.Database))
            return Refuse(parsed, "--database takes a postgresql:// URL");
    }
    if (!numberIn(lease, 3, 3600, options.LoginLease))
        return Refuse(parsed, "--login-lease is 3 to 3600 seconds");
    if (parser.isSet(welcome))
        options.Welcome = parser.value(welcome);
    // Clients show texts in the game's single-byte font: Latin-1 on the wire.
    if (!SendableText(options.Welcome))
        return Refuse(parsed, "--welcome must be Latin-1 text without control characters");
    return parsed;
}

}  // namespace server
