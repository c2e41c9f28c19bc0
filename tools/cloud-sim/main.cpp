// A stand-in for the cloud service on this computer, over HTTPS with a throw-away CA.
// See the README ("Cloud simulator") for how to run the program against it.

#include "fakes/fake_cloud.h"
#include "models/settings.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

namespace {

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

[[noreturn]] void fail(const QString &message)
{
    QTextStream(stderr) << "orvane-cloud-sim: " << message << Qt::endl;
    std::exit(2);
}

void seed(FakeCloud &cloud, int extraCameras)
{
    const QString demo = cloud.addProject(QStringLiteral("Demo project"));
    const QString entrance = cloud.addCameraGroup(demo, QStringLiteral("Entrance"));
    const QString warehouse = cloud.addCameraGroup(demo, QStringLiteral("Warehouse"));
    cloud.addCamera(demo, entrance, QStringLiteral("Front door"), QStringLiteral("OV-C100"), QStringLiteral("SIM0000001"));
    cloud.addCamera(demo, entrance, QStringLiteral("Lobby"), QStringLiteral("OV-C100"), QStringLiteral("SIM0000002"));
    cloud.addCamera(demo, warehouse, QStringLiteral("Loading bay"), QStringLiteral("OV-C200"), QStringLiteral("SIM0000003"));
    for (int i = 0; i < extraCameras; ++i)
        cloud.addCamera(demo, warehouse, QStringLiteral("Shelf %1").arg(i + 1), QStringLiteral("OV-C200"),
                        QStringLiteral("SIMX%1").arg(i + 1, 6, 10, QLatin1Char('0')));
    const QString second = cloud.addProject(QStringLiteral("Second site"));
    cloud.addCameraGroup(second, QStringLiteral("Parking"));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvane-cloud-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Orvane cloud simulator: OAuth sign-in page and token endpoint, projects, camera groups, cameras and "
        "camera registration requests over HTTPS on this computer only.\n"
        "Defaults come from the program's settings file (cloud/host, cloud/clientId, cloud/clientSecret)."));
    parser.addHelpOption();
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
    parser.addOptions({listen, tlsDir, clientId, clientSecret, authorize, tokenAnswer, expiresIn, email, cameras});
    parser.process(app);

    QString listenText = parser.value(listen);
    if (listenText.isEmpty())
        listenText = Settings::cloudHost();
    if (listenText.isEmpty())
        listenText = QStringLiteral("127.0.0.1:8443");
    const qsizetype colon = listenText.lastIndexOf(QLatin1Char(':'));
    bool portOk = false;
    const quint16 port = colon > 0 ? listenText.mid(colon + 1).toUShort(&portOk) : 0;
    const QHostAddress address(colon > 0 ? listenText.left(colon) : QString());
    if (!portOk || address.isNull())
        fail(QStringLiteral("--listen wants a loopback address and port, e.g. 127.0.0.1:8443"));
    if (!address.isLoopback())
        fail(QStringLiteral("refusing to listen on %1: the simulator only serves this computer (loopback)")
                 .arg(address.toString()));

    const QString folder = QDir(parser.isSet(tlsDir) ? parser.value(tlsDir)
                                                     : QCoreApplication::applicationDirPath()
                                                           + QStringLiteral("/cloud-sim-tls"))
                               .absolutePath();
    if (!QFileInfo::exists(folder + QStringLiteral("/server.pem"))) {
        const QString problem = makeTestCertificates(folder);
        if (!problem.isEmpty())
            fail(problem);
    }

    FakeCloud cloud;
    const QString id = parser.isSet(clientId) ? parser.value(clientId) : Settings::oauthClientId();
    const QString secret = parser.isSet(clientSecret) ? parser.value(clientSecret) : Settings::oauthClientSecret();
    if (id.isEmpty() || secret.isEmpty())
        fail(QStringLiteral("no OAuth client: give --client-id and --client-secret or a settings file"));
    cloud.setClient(id, secret);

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

    bool ok = false;
    const qint64 lifetime = parser.value(expiresIn).toLongLong(&ok);
    if (!ok)
        fail(QStringLiteral("--expires-in wants a number of seconds"));
    cloud.setExpiresIn(lifetime);
    cloud.setUserEmail(parser.value(email));
    const int extra = parser.value(cameras).toInt(&ok);
    if (!ok || extra < 0 || extra > 10000)
        fail(QStringLiteral("--cameras wants a count from 0 to 10000"));
    seed(cloud, extra);

    const QString problem = cloud.start(folder + QStringLiteral("/server.pem"), folder + QStringLiteral("/server.key"),
                                        address, port);
    if (!problem.isEmpty())
        fail(problem);

    // Paths only: queries and bodies carry codes, tokens and connection information.
    QObject::connect(&cloud, &FakeCloud::requestReceived, &app, [](const QString &path) {
        out() << "request: " << path << Qt::endl;
    });
    out() << "Orvane cloud simulator on https://" << address.toString() << ':' << cloud.port() << Qt::endl
          << "Trust this CA in the program (cloud/extraCaFile): " << folder << "/ca.pem" << Qt::endl
          << "A camera that received connection information appears with: POST /sim/camera-connected "
             "(form fields connection_info, serial_number, model_name)"
          << Qt::endl;
    return app.exec();
}
