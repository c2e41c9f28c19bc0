// A stand-in for the cloud service on this computer, over HTTPS with a throw-away CA, or over
// plain HTTP on a loopback address (the demo of `make run`). See the README ("Cloud simulator")
// for how to run the program against it.

#include "fakes/fake_cloud.h"
#include "models/settings.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

namespace {

// Builds the stream on the first call and hands out the same object afterwards, so main and the
// request handler share one buffer. The lines written to it end in Qt::endl, which flushes;
// somebody reading the output through a pipe sees a request as soon as it is logged.
QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

// Ends the process with status 2 after one line on stderr. Because it is [[noreturn]], main goes
// on after a failed check without a return or an else. std::exit does not unwind the stack, so
// locals of main, such as the FakeCloud, are not destroyed on this way out.
[[noreturn]] void fail(const QString &message)
{
    QTextStream(stderr) << "orvane-cloud-sim: " << message << Qt::endl;
    std::exit(2);
}

// Fills the cloud with the built-in data, used when --config is not given. The add calls return
// the ids that later calls take as parents, so a project has to come before its groups and a group
// before its cameras.
void seed(FakeCloud &cloud, int extraCameras)
{
    const QString demo = cloud.addProject(QStringLiteral("Demo project"));
    const QString entrance = cloud.addCameraGroup(demo, QStringLiteral("Entrance"));
    const QString warehouse = cloud.addCameraGroup(demo, QStringLiteral("Warehouse"));
    cloud.addCamera(demo, entrance, QStringLiteral("Front door"), QStringLiteral("OV-C100"), QStringLiteral("SIM0000001"));
    cloud.addCamera(demo, entrance, QStringLiteral("Lobby"), QStringLiteral("OV-C100"), QStringLiteral("SIM0000002"));
    cloud.addCamera(demo, warehouse, QStringLiteral("Loading bay"), QStringLiteral("OV-C200"), QStringLiteral("SIM0000003"));
    // The serial number is padded with zeros to six digits: i = 0 gives "Shelf 1" with SIMX000001,
    // i = 149 gives "Shelf 150" with SIMX000150. The X keeps them apart from the three fixed
    // serials above, and the limit of 10000 in main fits into the six digits.
    for (int i = 0; i < extraCameras; ++i)
        cloud.addCamera(demo, warehouse, QStringLiteral("Shelf %1").arg(i + 1), QStringLiteral("OV-C200"),
                        QStringLiteral("SIMX%1").arg(i + 1, 6, 10, QLatin1Char('0')));
    // The second project has a group but no camera, so switching projects also leads to an empty
    // list.
    const QString second = cloud.addProject(QStringLiteral("Second site"));
    cloud.addCameraGroup(second, QStringLiteral("Parking"));
}

// The projects, camera groups and cameras of a JSON file (the demo's: tools/cloud-sim/demo.json):
// {"email": "...", "projects": [{"name": "...", "groups": [{"name": "...", "cameras":
// [{"name": "...", "modelName": "...", "serialNumber": "..."}]}]}]}. The extra cameras go into the
// first project's last group. Returns "" on success, else what is wrong with the file.
QString seedFromFile(FakeCloud &cloud, const QString &path, int extraCameras, QString *email)
{
    // Problems are returned as text instead of going to fail() here; main adds nothing to the text
    // and ends the program with it.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read %1").arg(path);
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    // A file that holds a JSON array parses without an error, so the kind of the top value is
    // tested as well.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return QStringLiteral("%1: not a JSON object (%2)").arg(path, error.errorString());
    // Members that are missing or of another type read as an empty string or an empty array in all
    // the conversions below. A file without "email" therefore gives "", and main then keeps the
    // address it already has.
    const QJsonObject root = document.object();
    *email = root[QStringLiteral("email")].toString();
    const QJsonArray projects = root[QStringLiteral("projects")].toArray();
    if (projects.isEmpty())
        return QStringLiteral("%1: no \"projects\"").arg(path);
    // Stays empty while the groups of the first project are read and is set only after them, so an
    // empty value tells the group loop that it is still in the first project. With groups A and B
    // in the first project and C in the second, lastGroupOfFirst becomes A, then B, and stays B.
    QString firstProject;
    QString lastGroupOfFirst;
    for (const QJsonValue &projectValue : projects) {
        const QJsonObject project = projectValue.toObject();
        const QString projectId = cloud.addProject(project[QStringLiteral("name")].toString());
        // A project without "groups" gives an empty array and is kept as a project with no groups;
        // the same holds for a group without "cameras" below.
        for (const QJsonValue &groupValue : project[QStringLiteral("groups")].toArray()) {
            const QJsonObject group = groupValue.toObject();
            const QString groupId = cloud.addCameraGroup(projectId, group[QStringLiteral("name")].toString());
            if (firstProject.isEmpty() || firstProject == projectId)
                lastGroupOfFirst = groupId;
            for (const QJsonValue &cameraValue : group[QStringLiteral("cameras")].toArray()) {
                const QJsonObject camera = cameraValue.toObject();
                cloud.addCamera(projectId, groupId, camera[QStringLiteral("name")].toString(),
                                camera[QStringLiteral("modelName")].toString(),
                                camera[QStringLiteral("serialNumber")].toString());
            }
        }
        if (firstProject.isEmpty())
            firstProject = projectId;
    }
    // Asked only when there are extra cameras to place: a first project without groups is fine
    // otherwise. Groups of later projects do not help here. By now the cloud is already filled,
    // which does no harm because main exits on the returned text.
    if (extraCameras > 0 && lastGroupOfFirst.isEmpty())
        return QStringLiteral("%1: --cameras needs a camera group in the first project").arg(path);
    // Uses the same names and serial numbers as the loop in seed(), so --cameras 150 adds the same
    // cameras with and without a file.
    for (int i = 0; i < extraCameras; ++i)
        cloud.addCamera(firstProject, lastGroupOfFirst, QStringLiteral("Shelf %1").arg(i + 1), QStringLiteral("OV-C200"),
                        QStringLiteral("SIMX%1").arg(i + 1, 6, 10, QLatin1Char('0')));
    return {};
}

} // namespace

// Works in a fixed order: read the options, settle address and protocol, make certificates if
// needed, set up and fill the cloud, and only then start to listen. A bad value ends the program
// through fail() before the port is opened.
int main(int argc, char **argv)
{
    // Has to exist before the parser runs and before applicationDirPath() is asked for the default
    // certificate folder.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvane-cloud-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Orvane cloud simulator: OAuth sign-in page and token endpoint, projects, camera groups, cameras and "
        "camera registration requests over HTTPS on this computer only.\n"
        "Defaults come from the program's settings file (cloud/host, cloud/clientId, cloud/clientSecret)."));
    parser.addHelpOption();
    // Has no default value in the parser, unlike --authorize or --expires-in: an empty value is
    // how main notices that it has to look into the settings.
    const QCommandLineOption listen(QStringLiteral("listen"),
                                    QStringLiteral("Loopback address and port (default: cloud/host of the settings, "
                                                   "else 127.0.0.1:8443)."),
                                    QStringLiteral("address:port"));
    const QCommandLineOption tlsDir(QStringLiteral("tls-dir"),
                                    QStringLiteral("Folder of ca.pem, server.pem, server.key; made with "
                                                   "scripts/make-test-certs when missing (default: cloud-sim-tls "
                                                   "beside this program)."),
                                    QStringLiteral("folder"));
    const QCommandLineOption clientId(QStringLiteral("client-id"), QStringLiteral("OAuth client id to accept."),
                                      QStringLiteral("id"));
    const QCommandLineOption clientSecret(QStringLiteral("client-secret"),
                                          QStringLiteral("OAuth client secret to accept."), QStringLiteral("secret"));
    const QCommandLineOption authorize(QStringLiteral("authorize"),
                                       QStringLiteral("Sign-in page: button (Allow/Deny links), auto-allow or "
                                                      "auto-deny (forwards the browser at once). Default: button."),
                                       QStringLiteral("mode"), QStringLiteral("button"));
    const QCommandLineOption tokenAnswer(QStringLiteral("token-answer"),
                                         QStringLiteral("Token endpoint answers: tokens, error, html or empty. "
                                                        "Default: tokens."),
                                         QStringLiteral("kind"), QStringLiteral("tokens"));
    const QCommandLineOption expiresIn(QStringLiteral("expires-in"),
                                       QStringLiteral("Lifetime of access tokens in seconds. Default: 3600."),
                                       QStringLiteral("seconds"), QStringLiteral("3600"));
    const QCommandLineOption email(QStringLiteral("email"), QStringLiteral("The signed-in user's e-mail address."),
                                   QStringLiteral("address"), QStringLiteral("installer@example.com"));
    const QCommandLineOption cameras(QStringLiteral("cameras"),
                                     QStringLiteral("Extra cameras in the Warehouse group of \"Demo project\" "
                                                    "(e.g. 150 to see paging). Default: 0."),
                                     QStringLiteral("count"), QStringLiteral("0"));
    const QCommandLineOption plainHttp(QStringLiteral("http"),
                                       QStringLiteral("Serve plain HTTP instead of HTTPS (loopback only; the default "
                                                      "when cloud/host of the settings starts with http://)."));
    const QCommandLineOption config(QStringLiteral("config"),
                                    QStringLiteral("JSON file of the user's e-mail address, projects, camera groups "
                                                   "and cameras, instead of the built-in ones (e.g. "
                                                   "tools/cloud-sim/demo.json)."),
                                    QStringLiteral("file"));
    parser.addOptions({listen, tlsDir, clientId, clientSecret, authorize, tokenAnswer, expiresIn, email, cameras,
                       plainHttp, config});
    // Ends the program by itself for --help and for unknown options, so the code below deals with
    // known options only.
    parser.process(app);

    // Three sources are tried in turn: --listen, the host of the settings, and the fixed address
    // further down. Only the host of the settings can switch to plain HTTP by its scheme; a scheme
    // typed in --listen is just cut off, and --http decides.
    QString listenText = parser.value(listen);
    bool plain = parser.isSet(plainHttp);
    if (listenText.isEmpty()) {
        listenText = Settings::cloudHost();
        // The program reaches an http:// host in the clear: serve it so.
        if (listenText.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))
            plain = true;
    }
    for (const QLatin1String scheme : {QLatin1String("http://"), QLatin1String("https://")})
        if (listenText.startsWith(scheme, Qt::CaseInsensitive))
            listenText = listenText.mid(scheme.size());
    if (listenText.endsWith(QLatin1Char('/')))
        listenText.chop(1);
    if (listenText.isEmpty())
        listenText = QStringLiteral("127.0.0.1:8443");
    // The last colon separates the port, because an IPv6 address has colons of its own.
    // "[::1]:8443" splits at index 5 into "[::1]" and 8443, and the brackets are then removed to
    // give "::1". Without a colon, or with nothing before it, portOk stays false; a port above
    // 65535 also fails in toUShort.
    const qsizetype colon = listenText.lastIndexOf(QLatin1Char(':'));
    bool portOk = false;
    const quint16 port = colon > 0 ? listenText.mid(colon + 1).toUShort(&portOk) : 0;
    QString addressText = colon > 0 ? listenText.left(colon) : QString();
    if (addressText.startsWith(QLatin1Char('[')) && addressText.endsWith(QLatin1Char(']')))
        addressText = addressText.mid(1, addressText.size() - 2);
    // Reads numeric addresses only and looks up no names, so "localhost" gives a null address and
    // is refused below.
    const QHostAddress address(addressText);
    if (!portOk || address.isNull())
        fail(QStringLiteral("--listen wants a loopback address and port, e.g. 127.0.0.1:8443"));
    if (!address.isLoopback())
        fail(QStringLiteral("refusing to listen on %1: the simulator only serves this computer (loopback)")
                 .arg(address.toString()));

    // Made absolute so that the CA path printed at the end is valid from any working folder, also
    // when --tls-dir was relative.
    const QString folder = QDir(parser.isSet(tlsDir) ? parser.value(tlsDir)
                                                     : QCoreApplication::applicationDirPath()
                                                           + QStringLiteral("/cloud-sim-tls"))
                               .absolutePath();
    // server.pem stands for the whole set: a folder that has it is used as it is, and nothing is
    // made again. Plain HTTP needs no certificates and leaves the folder alone.
    if (!plain && !QFileInfo::exists(folder + QStringLiteral("/server.pem"))) {
        const QString problem = makeTestCertificates(folder);
        if (!problem.isEmpty())
            fail(problem);
    }

    // Declared after app, so it is destroyed before the application object when main returns.
    FakeCloud cloud;
    // isSet() decides, not an empty value: an empty --client-id replaces the one from the settings
    // and is then refused by the check below.
    const QString id = parser.isSet(clientId) ? parser.value(clientId) : Settings::oauthClientId();
    const QString secret = parser.isSet(clientSecret) ? parser.value(clientSecret) : Settings::oauthClientSecret();
    if (id.isEmpty() || secret.isEmpty())
        fail(QStringLiteral("no OAuth client: give --client-id and --client-secret or a settings file"));
    cloud.setClient(id, secret);

    // The parser supplies "button" when the option is missing, so the chain needs no case for
    // that. The words are compared with their case, and an unknown one ends the program.
    const QString mode = parser.value(authorize);
    if (mode == QLatin1String("button"))
        cloud.setAuthorizePage(FakeCloud::AuthorizePage::Button);
    else if (mode == QLatin1String("auto-allow"))
        cloud.setAuthorizePage(FakeCloud::AuthorizePage::AutoAllow);
    else if (mode == QLatin1String("auto-deny"))
        cloud.setAuthorizePage(FakeCloud::AuthorizePage::AutoDeny);
    else
        fail(QStringLiteral("--authorize is button, auto-allow or auto-deny"));

    const QString answer = parser.value(tokenAnswer);
    if (answer == QLatin1String("tokens"))
        cloud.setTokenAnswer(FakeCloud::TokenAnswer::Tokens);
    else if (answer == QLatin1String("error"))
        cloud.setTokenAnswer(FakeCloud::TokenAnswer::ErrorObject);
    else if (answer == QLatin1String("html"))
        cloud.setTokenAnswer(FakeCloud::TokenAnswer::Html);
    else if (answer == QLatin1String("empty"))
        cloud.setTokenAnswer(FakeCloud::TokenAnswer::Empty);
    else
        fail(QStringLiteral("--token-answer is tokens, error, html or empty"));

    // Shared by the two number checks below; each conversion sets it anew.
    bool ok = false;
    // Only checked to be a whole number, so 0 and negative lifetimes are passed on as well.
    const qint64 lifetime = parser.value(expiresIn).toLongLong(&ok);
    if (!ok)
        fail(QStringLiteral("--expires-in wants a number of seconds"));
    cloud.setExpiresIn(lifetime);
    cloud.setUserEmail(parser.value(email));
    // toInt() also clears ok for a number too large for an int, so such input gets the same
    // message as a word.
    const int extra = parser.value(cameras).toInt(&ok);
    if (!ok || extra < 0 || extra > 10000)
        fail(QStringLiteral("--cameras wants a count from 0 to 10000"));
    // The address from --email, or its default, is already set. The one in the file replaces it
    // only when --email was not given, so the command line wins over the file and the file over
    // the default.
    if (parser.isSet(config)) {
        QString fileEmail;
        const QString problem = seedFromFile(cloud, parser.value(config), extra, &fileEmail);
        if (!problem.isEmpty())
            fail(problem);
        if (!parser.isSet(email) && !fileEmail.isEmpty())
            cloud.setUserEmail(fileEmail);
    } else {
        seed(cloud, extra);
    }

    // Comes after the client, the answers and the data are set, so the first request already finds
    // a complete cloud. The certificate files are named only on the HTTPS way.
    const QString problem = plain ? cloud.startPlain(address, port)
                                  : cloud.start(folder + QStringLiteral("/server.pem"),
                                                folder + QStringLiteral("/server.key"), address, port);
    if (!problem.isEmpty())
        fail(problem);

    // Paths only: queries and bodies carry codes, tokens and connection information.
    QObject::connect(&cloud, &FakeCloud::requestReceived, &app, [](const QString &path) {
        out() << "request: " << path << Qt::endl;
    });
    if (plain)
        out() << "Orvane cloud simulator on " << cloud.host() << " (plain HTTP, this computer only)" << Qt::endl;
    else
        out() << "Orvane cloud simulator on https://" << address.toString() << ':' << cloud.port() << Qt::endl
              << "Trust this CA in the program (cloud/extraCaFile): " << folder << "/ca.pem" << Qt::endl;
    out() << "A camera that received connection information appears with: POST /sim/camera-connected "
             "(form fields connection_info, serial_number, model_name)"
          << Qt::endl;
    return app.exec();
}
