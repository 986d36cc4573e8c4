/*
 * Reads the command line into a ServiceOptions, or into an exit code when the service is not to
 * start. parse() declares the options, lets QCommandLineParser split the arguments, then converts
 * and checks the values one by one, stopping at the first bad one. The caller tells the outcomes
 * apart by the type held in the variant: options to run with, 0 after the help text, 2 after a
 * problem printed to stderr. Most defaults shown in the help are taken from default-constructed
 * structs, so that the help and the fields cannot drift apart.
 */
#include "ServiceOptions.h"

#include "Scenario.h"

#include <QCommandLineParser>

#include <cstdio>
#include <utility>

std::variant<ServiceOptions, int> ServiceOptions::parse(const QStringList &arguments)
{
    // A new option needs its declaration, a place in the addOptions() list and a read further
    // down; a value left out of addOptions() would be refused as unknown.
    QCommandLineParser parser;
    // The scenario list holds characters outside ASCII, hence fromUtf8().
    parser.setApplicationDescription(
        QStringLiteral("The ParlinoOnline recognition and account service: HTTP routes and the\n"
                       "WebSocket /ws/pipeline?token=TOKEN on one port.\n\n")
        + QString::fromUtf8(scenarioHelp));
    parser.addHelpOption();
    const QCommandLineOption hostOption(QStringLiteral("host"), QStringLiteral("Address to listen on."),
                                        QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    // The default port comes from the build's PARLINO_SERVICE_PORT, not from the field's initial
    // 0. Since the parser supplies it, 0 is taken just when it is asked for.
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on; 0 picks a free one."),
                                        QStringLiteral("port"), QString::number(PARLINO_SERVICE_PORT));
    const QCommandLineOption tokenOption(QStringLiteral("dev-token"),
                                         QStringLiteral("A login token to accept (default: a random one, printed)."),
                                         QStringLiteral("token"));
    const QCommandLineOption scenariosOption(QStringLiteral("allow-scenarios"),
                                             QStringLiteral("Honour the \"scenario\" query of test clients."));
    const QCommandLineOption dataOption(QStringLiteral("data-dir"), QStringLiteral("Folder for the service's records."),
                                        QStringLiteral("folder"));
    const QCommandLineOption idleOption(QStringLiteral("idle-timeout-ms"),
                                        QStringLiteral("Close a recognition socket after this long without a message."),
                                        QStringLiteral("ms"), QString::number(ServiceOptions().idleTimeoutMs));
    const QCommandLineOption updatesOption(QStringLiteral("updates-dir"),
                                           QStringLiteral("Folder served as /static/updates/ (latest.json, archives)."),
                                           QStringLiteral("folder"));
    // Supplies default values for the help and the parser; the limits that are returned live in
    // options.gate.
    const GateLimits gate;
    const QCommandLineOption requestTimeoutOption(
        QStringLiteral("request-timeout-ms"),
        QStringLiteral("Close an HTTP connection that starts no request or leaves an answer unread for this long;\n"
                       "a request's header block and body have this long together (the body a second more\n"
                       "for every 32 KiB)."),
        QStringLiteral("ms"), QString::number(gate.requestTimeoutMs));
    const QCommandLineOption connectionsOption(QStringLiteral("max-connections"),
                                               QStringLiteral("Open connections at most (fewer when the descriptor limit is lower)."),
                                               QStringLiteral("count"), QString::number(gate.maxConnections));
    const QCommandLineOption perAddressOption(QStringLiteral("max-connections-per-address"),
                                              QStringLiteral("Open connections from one client address at most."),
                                              QStringLiteral("count"), QString::number(gate.maxConnectionsPerAddress));
    const QCommandLineOption ocrTimeoutOption(QStringLiteral("ocr-timeout-ms"),
                                              QStringLiteral("Give up a text recognition after this long."),
                                              QStringLiteral("ms"), QString::number(ServiceOptions().ocrTimeoutMs));
    parser.addOptions({hostOption, portOption, tokenOption, scenariosOption, dataOption, idleOption, updatesOption,
                       requestTimeoutOption, connectionsOption, perAddressOption, ocrTimeoutOption});

    // Returns an int, so that "return fail(...)" fills the variant's exit code.
    const auto fail = [](const QString &problem) {
        std::fprintf(stderr, "parlino-service: %s\n", qPrintable(problem));
        return 2;
    };
    // parse() reports a problem by its result, where process() would print it and end the program
    // itself.
    if (!parser.parse(arguments))
        return fail(parser.errorText());
    // Looked at after the parse error, so "--help" beside an unknown option still ends with 2. It
    // comes before the value checks, so a bad --port does not hide the help.
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (!parser.positionalArguments().isEmpty())
        return fail(QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().constFirst()));

    ServiceOptions options;
    // Takes a literal IPv4 or IPv6 address and looks up no names, so "localhost" is refused.
    if (!options.host.setAddress(parser.value(hostOption)))
        return fail(QStringLiteral("--host needs an IP address"));
    bool ok = false;
    // Read into a type wider than the port, so that the range check sees the real number: 65536
    // cut to 16 bits would be 0 and pick a free port.
    const uint port = parser.value(portOption).toUInt(&ok);
    if (!ok || port > 65535)
        return fail(QStringLiteral("--port needs a number from 0 to 65535"));
    options.port = quint16(port);
    // An empty devToken tells main() to generate one, so an empty value given on purpose is
    // refused rather than mistaken for that.
    if (parser.isSet(tokenOption)) {
        options.devToken = parser.value(tokenOption);
        if (options.devToken.isEmpty())
            return fail(QStringLiteral("--dev-token must not be empty"));
    }
    options.allowScenarios = parser.isSet(scenariosOption);
    // Stays empty without the option; main() then chooses the folder.
    options.dataDir = parser.value(dataOption);
    // toInt() sets ok afresh on each call, so the one variable serves every conversion.
    options.idleTimeoutMs = parser.value(idleOption).toInt(&ok);
    if (!ok || options.idleTimeoutMs < 1)
        return fail(QStringLiteral("--idle-timeout-ms needs a positive number"));
    options.updatesDir = parser.value(updatesOption);
    // Pairs each option with the field it fills. The value is written before it is checked, which
    // does no harm: on a bad one the whole options object is dropped.
    for (const auto &[option, value] : {std::pair {&requestTimeoutOption, &options.gate.requestTimeoutMs},
                                        std::pair {&connectionsOption, &options.gate.maxConnections},
                                        std::pair {&perAddressOption, &options.gate.maxConnectionsPerAddress},
                                        std::pair {&ocrTimeoutOption, &options.ocrTimeoutMs}}) {
        *value = parser.value(*option).toInt(&ok);
        // The name in the message comes from the option itself: "--max-connections=0" gives
        // "--max-connections needs a positive number".
        if (!ok || *value < 1)
            return fail(QStringLiteral("--%1 needs a positive number").arg(option->names().constFirst()));
    }
    return options;
}
