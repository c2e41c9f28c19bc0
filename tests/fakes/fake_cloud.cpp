/*
 * Simulates the cloud's sign-in, token and camera API over HTTPS or plain HTTP on a loopback
 * address. start() or startPlain() creates the server, and handle() records each request, then
 * holds it, gives a canned answer or routes it to one of four handlers. Sign-in issues a code, the
 * token endpoint trades it for tokens, and the API takes an access token to list projects, groups
 * and cameras and to open a registration. A registration gets its camera when cameraConnected()
 * receives its exact connection information, directly or through the control hook. The helpers at
 * the top choose the TLS backend and provide certificate files.
 */
#include "fake_cloud.h"
#include "support/secret_marker.h"

#include "fakes/callback_http_server.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QUrlQuery>
#include <utility>

#ifndef ORVANE_SOURCE_DIR
#error "ORVANE_SOURCE_DIR must name the source tree (for scripts/make-test-certs)"
#endif

using Status = QHttpServerResponder::StatusCode;

namespace {

// The TLS backend of a test's HTTPS checks: Qt's default (OpenSSL where its libraries load), or the
// one ORVANE_TEST_TLS_BACKEND names, such as "schannel" for the Windows build. Said once in the
// test's output, so that a run tells which backend its checks passed with. Certificates are made
// before any connection, which is the last moment a backend can still be chosen.
void chooseTestTlsBackend()
{
    static bool chosen = false;
    // exchange() sets the flag and returns its old value, so only the first call gets past this
    // line.
    if (std::exchange(chosen, true))
        return;
    const QString wanted = qEnvironmentVariable("ORVANE_TEST_TLS_BACKEND");
    // qFatal() ends the run: going on with another backend would give results for one that was not
    // asked for.
    if (!wanted.isEmpty() && !QSslSocket::setActiveBackend(wanted))
        qFatal("ORVANE_TEST_TLS_BACKEND: no TLS backend %s here (available: %s)", qUtf8Printable(wanted),
               qUtf8Printable(QSslSocket::availableBackends().join(QStringLiteral(", "))));
    qInfo("TLS backend of the HTTPS checks: %s", qUtf8Printable(QSslSocket::activeBackend()));
}

} // namespace

// Returns an empty string on success and the reason otherwise. On success the folder holds ca.pem,
// server.pem and server.key when they come from ORVANE_TEST_CERTS; otherwise the script is given
// the folder as its only argument.
QString makeTestCertificates(const QString &folder)
{
    // Comes before both ways of getting certificates, so the backend is chosen even when they are
    // only copied.
    chooseTestTlsBackend();
    // Where the script cannot run (the Windows build of the tests, under Wine), the certificates
    // are made beforehand on the build machine, in numbered sets of their own authority each, and
    // named here. Each call copies the next set, so that a test that makes two gets two strangers.
    if (const QString made = qEnvironmentVariable("ORVANE_TEST_CERTS"); !made.isEmpty()) {
        // Counts the calls of the whole process, not of one test, so successive tests go on
        // through the sets.
        static int calls = 0;
        int sets = 0;
        // Sets are folders named "1", "2" and so on, and the count stops at the first gap: with 1,
        // 2 and 4 present, two sets are used.
        while (QDir(made).exists(QString::number(sets + 1)))
            ++sets;
        // With three sets, the calls take 1, 2, 3 and then 1 again, so a fourth authority would
        // repeat the first. Without numbered folders, the named folder itself is the one set.
        const QString set = sets > 0 ? QDir(made).filePath(QString::number(calls++ % sets + 1)) : made;
        for (const char *name : {"ca.pem", "server.pem", "server.key"}) {
            const QString file = QString::fromLatin1(name);
            // QFile::copy() does not overwrite, so a file left by an earlier call has to go first.
            QFile::remove(QDir(folder).filePath(file));
            if (!QFile::copy(QDir(set).filePath(file), QDir(folder).filePath(file)))
                return QStringLiteral("cannot copy %1 from ORVANE_TEST_CERTS (%2)").arg(file, made);
        }
        return {};
    }
    QProcess process;
    // Merged, so that the failure text below includes what the script wrote to its error output.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(ORVANE_SOURCE_DIR "/scripts/make-test-certs"), {folder});
    // Also false when the script could not be started, in which case errorString() tells why. The
    // limit is one minute.
    if (!process.waitForFinished(60000))
        return QStringLiteral("make-test-certs did not finish: ") + process.errorString();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QStringLiteral("make-test-certs failed: ") + QString::fromLocal8Bit(process.readAll());
    return {};
}

namespace {

// A fresh secret (a code, a token, the secret part of connection information): random hex with
// the marker that the scan of the tests' output looks for.
QString randomText(int bytes)
{
    // Left uninitialised because the loop writes each byte. 16 bytes become 32 hex digits, to
    // which markedSecret() is then applied.
    QByteArray data(bytes, Qt::Uninitialized);
    for (char &byte : data)
        byte = char(QRandomGenerator::system()->bounded(256));
    return markedSecret(QString::fromLatin1(data.toHex()));
}

QString formDecoded(QByteArray text)
{
    // Plus signs are turned into spaces before the percent escapes are decoded; the other way
    // round, an escaped plus would be lost. "a%2Bb+c" gives "a+b c".
    text.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text));
}

QByteArray jsonBytes(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

void answerJson(QHttpServerResponder &responder, Status status, const QJsonObject &object)
{
    writeHttpAnswer(responder, status, {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}},
                    jsonBytes(object));
}

void answerHtml(QHttpServerResponder &responder, Status status, const QString &html)
{
    writeHttpAnswer(responder, status,
                    {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("text/html; charset=utf-8")}},
                    html.toUtf8());
}

QJsonObject notFound()
{
    return {{QStringLiteral("detail"), QStringLiteral("Not found.")}};
}

// Works on the text of the address alone: a host name other than "localhost" does not parse as an
// IP address and is refused without a DNS lookup. An https address is refused too.
bool isLoopbackRedirect(const QUrl &url)
{
    const QString host = url.host();
    return url.scheme() == QLatin1String("http")
           && (host == QLatin1String("localhost") || QHostAddress(host).isLoopback());
}

// One page of `items` as the cloud lists: count, next, previous, results.
QJsonObject page(const QJsonArray &items, const QUrlQuery &query, const QString &path)
{
    // A page or size that is missing, not a number or below 1 falls back to page 1 and size 100
    // instead of an error.
    bool ok = false;
    int number = query.queryItemValue(QStringLiteral("page")).toInt(&ok);
    if (!ok || number < 1)
        number = 1;
    int size = query.queryItemValue(QStringLiteral("page_size")).toInt(&ok);
    if (!ok || size < 1)
        size = 100;
    // A larger page_size is cut to 100, and the links carry the reduced value, so a client that
    // follows them sees pages of a constant size.
    size = qMin(size, 100);
    QJsonArray results;
    // Widened before the multiplication, so that a large page number does not overflow an int. A
    // page past the end gives an empty result list.
    const qsizetype first = qsizetype(number - 1) * size;
    for (qsizetype i = first; i < items.size() && i < first + size; ++i)
        results.append(items.at(i));
    // A link to a page without items is null. With 250 items of size 100, page 3 starts at 200 and
    // holds 50; page 4 would start at 300, so "next" is null, and "previous" names page 2.
    const auto link = [&](int target) -> QJsonValue {
        if (target < 1 || qsizetype(target - 1) * size >= items.size())
            return QJsonValue::Null;
        return QStringLiteral("%1?page=%2&page_size=%3").arg(path).arg(target).arg(size);
    };
    return {{QStringLiteral("count"), int(items.size())},
            {QStringLiteral("next"), link(number + 1)},
            {QStringLiteral("previous"), number > 1 ? link(number - 1) : QJsonValue::Null},
            {QStringLiteral("results"), results}};
}

} // namespace

// Compares names without regard to case, as HTTP requires, and returns the first match. An absent
// header and an empty one both give an empty value.
QByteArray FakeCloud::RecordedRequest::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

QList<QPair<QString, QString>> FakeCloud::RecordedRequest::formFields() const
{
    QList<QPair<QString, QString>> fields;
    // Splitting an empty body would yield one empty part, and so a field without a name.
    if (body.isEmpty())
        return fields;
    // The body is split before anything is decoded, so an escaped "&" or "=" stays inside its
    // value. Only the first "=" separates: "a=b=c" gives "a" and "b=c", and "a" alone gives "a"
    // with an empty value.
    for (const QByteArray &part : body.split('&')) {
        const qsizetype equals = part.indexOf('=');
        if (equals < 0)
            fields.append({formDecoded(part), QString()});
        else
            fields.append({formDecoded(part.left(equals)), formDecoded(part.mid(equals + 1))});
    }
    return fields;
}

namespace {
// Returns the first field of that name. `present` tells a field sent empty from one not sent,
// which the returned text alone cannot.
QString field(const QList<QPair<QString, QString>> &fields, const QString &name, bool *present = nullptr)
{
    for (const auto &[key, value] : fields)
        if (key == name) {
            if (present)
                *present = true;
            return value;
        }
    if (present)
        *present = false;
    return {};
}
} // namespace

FakeCloud::FakeCloud(QObject *parent)
    : QObject(parent)
{
}

FakeCloud::~FakeCloud()
{
    // A destructor's body runs before its members are destroyed, so the kept responders are
    // released while the server still exists.
    heldResponders_.clear();
    formerlyHeld_.clear();
}

QString FakeCloud::start(const QString &certificateFile, const QString &keyFile, const QHostAddress &address,
                         quint16 port)
{
    // Checked before any file is opened or server made, so a refused address leaves the object
    // unchanged.
    if (!address.isLoopback())
        return QStringLiteral("the cloud simulator only listens on a loopback address");
    QFile certificateData(certificateFile);
    QFile keyData(keyFile);
    if (!certificateData.open(QIODevice::ReadOnly) || !keyData.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read %1 or %2").arg(certificateFile, keyFile);
    const QSslCertificate certificate(&certificateData, QSsl::Pem);
    const QSslKey key(&keyData, QSsl::Rsa, QSsl::Pem);
    if (certificate.isNull() || key.isNull())
        return QStringLiteral("%1 or %2 is not a PEM certificate / RSA key").arg(certificateFile, keyFile);

    // The callback captures `this`, which holds because the server belongs to this object. Each
    // request arrives with its responder, and handle() takes it over.
    server_ = std::make_unique<CallbackHttpServer>(
        [this](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
            handle(request, std::move(responder));
        });
    // TLS is set up before listening, so the port does not accept connections without it.
    server_->sslSetup(certificate, key);
    port_ = server_->listen(address, port);
    // Port 0 stands for failure here. The server is dropped again, so a later start begins afresh.
    if (port_ == 0) {
        server_.reset();
        return QStringLiteral("cannot listen on %1:%2").arg(address.toString()).arg(port);
    }
    return {};
}

QString FakeCloud::startPlain(const QHostAddress &address, quint16 port)
{
    if (!address.isLoopback())
        return QStringLiteral("the cloud simulator only listens on a loopback address");
    server_ = std::make_unique<CallbackHttpServer>(
        [this](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
            handle(request, std::move(responder));
        });
    port_ = server_->listen(address, port);
    if (port_ == 0) {
        server_.reset();
        return QStringLiteral("cannot listen on %1:%2").arg(address.toString()).arg(port);
    }
    // Set only once the server listens; host() then gives the plain form with this address.
    plain_ = true;
    address_ = address;
    return {};
}

QString FakeCloud::host() const
{
    if (!plain_)
        return QStringLiteral("127.0.0.1:%1").arg(port_);
    const QString address = address_.protocol() == QAbstractSocket::IPv6Protocol
                                ? QLatin1Char('[') + address_.toString() + QLatin1Char(']')
                                : address_.toString();
    return QStringLiteral("http://%1:%2").arg(address).arg(port_);
}

// Until a client id is set, sign-in and the token endpoint refuse every client, an empty id
// included; canned answers are not affected.
void FakeCloud::setClient(const QString &clientId, const QString &clientSecret)
{
    clientId_ = clientId;
    clientSecret_ = clientSecret;
}

QString FakeCloud::issueCode(const QString &redirectUrl)
{
    const QString code = randomText(16);
    // The code is kept with its redirect address, because answerToken() accepts it only together
    // with the same address.
    codes_.insert(code, redirectUrl);
    handedOut_ << code;
    return code;
}

QPair<QString, QString> FakeCloud::issueTokens()
{
    const QString access = randomText(20);
    const QString refresh = randomText(20);
    // The lifetime is in seconds and the clock in milliseconds: 3600 becomes 3,600,000 ms from
    // now. A lifetime of 0 gives a token that has already expired.
    accessTokens_.insert(access, Token{QDateTime::currentMSecsSinceEpoch() + expiresIn_ * 1000});
    refreshTokens_ << refresh;
    handedOut_ << access << refresh;
    return {access, refresh};
}

// One counter serves all kinds of id, so a number is not reused across them: "project-1" may be
// followed by "group-2" and "camera-3".
QString FakeCloud::nextId(const QString &prefix)
{
    return QStringLiteral("%1-%2").arg(prefix).arg(++lastId_);
}

QString FakeCloud::addProject(const QString &name)
{
    const QString id = nextId(QStringLiteral("project"));
    projects_.append({id, name});
    return id;
}

// The project id is stored unchecked. A group of an unknown project does not show up in the API,
// which looks the project up first.
QString FakeCloud::addCameraGroup(const QString &projectId, const QString &name)
{
    const QString id = nextId(QStringLiteral("group"));
    groups_.append({id, projectId, name});
    return id;
}

QString FakeCloud::addCamera(const QString &projectId, const QString &groupId, const QString &name,
                             const QString &modelName, const QString &serialNumber)
{
    const QString id = nextId(QStringLiteral("camera"));
    // The ids are taken as given, as for groups. The API checks them before it opens a
    // registration, but a test that calls this directly has to pass matching ones.
    cameras_.append({id, projectId, groupId, name, modelName, serialNumber});
    return id;
}

int FakeCloud::cameraCount(const QString &projectId) const
{
    return int(std::count_if(cameras_.begin(), cameras_.end(),
                             [&](const CameraRecord &camera) { return camera.projectId == projectId; }));
}

// Completes the open registration that has exactly this connection information and returns the
// camera's id, or an empty string when there is none.
QString FakeCloud::cameraConnected(const QString &connectionInfo, const QString &serialNumber,
                                   const QString &modelName)
{
    for (Registration &registration : registrations_) {
        // A filled cameraId marks a registration as done, so a second report with the same
        // information finds nothing and adds no second camera.
        if (registration.connectionInfo != connectionInfo || !registration.cameraId.isEmpty())
            continue;
        // A replacement keeps the camera's id, name and group and takes over only the new device's
        // serial number and model. If the camera to replace is not found, the result is empty and
        // the registration stays open.
        if (!registration.replacingCameraId.isEmpty()) {
            for (CameraRecord &camera : cameras_) {
                if (camera.id == registration.replacingCameraId) {
                    camera.serialNumber = serialNumber;
                    camera.modelName = modelName;
                    registration.cameraId = camera.id;
                    return camera.id;
                }
            }
            return {};
        }
        // The reference stays valid across addCamera(), which appends to the cameras and not to
        // the registrations. Storing the id closes the registration.
        registration.cameraId = addCamera(registration.projectId, registration.cameraGroupId, registration.name,
                                          modelName, serialNumber);
        return registration.cameraId;
    }
    return {};
}

// `path` may include a query, as in "/api/v1/projects/?page=2"; handle() prefers such an entry to
// one for the bare path. A second call for the same key replaces the first.
void FakeCloud::setRawAnswer(const QString &path, const QByteArray &body, const QByteArray &contentType, int status)
{
    rawAnswers_.insert(path, RawAnswer{body, contentType, status, {}});
}

void FakeCloud::setRedirect(const QString &path, int status, const QUrl &location)
{
    // Redirects share the table with raw answers, so for one path the later of the two settings
    // counts.
    rawAnswers_.insert(path, RawAnswer{QByteArrayLiteral("<html><body>Moved</body></html>"),
                                       QByteArrayLiteral("text/html; charset=utf-8"), status, location.toEncoded()});
}

QList<FakeCloud::RecordedRequest> FakeCloud::requestsTo(const QString &path) const
{
    QList<RecordedRequest> found;
    for (const RecordedRequest &request : requests_)
        if (request.path == path)
            found << request;
    return found;
}

// Lists the codes, tokens and connection information issued so far, used or expired ones included,
// since they may still turn up in output. The client secret is added only when set: an empty
// string would be found in any text.
QStringList FakeCloud::secrets() const
{
    QStringList all = handedOut_;
    if (!clientSecret_.isEmpty())
        all << clientSecret_;
    return all;
}

// The tokens stay in the table with an expiry in the distant past, so authorized() refuses them.
// Refresh tokens are untouched and can still be exchanged.
void FakeCloud::expireAccessTokens()
{
    for (Token &token : accessTokens_)
        token.expiresAtMs = 0;
}

bool FakeCloud::authorized(const RecordedRequest &request) const
{
    const QByteArray value = request.header(QByteArrayLiteral("authorization"));
    // The prefix is 7 characters long, the number cut off below, and is compared with its exact
    // case.
    if (!value.startsWith("Bearer "))
        return false;
    const auto token = accessTokens_.constFind(QString::fromUtf8(value.mid(7)));
    // The expiry moment itself already counts as expired.
    return token != accessTokens_.constEnd() && QDateTime::currentMSecsSinceEpoch() < token->expiresAtMs;
}

// New requests are answered normally again, but those already held stay without an answer. Their
// responders are moved aside and kept until the simulator is destroyed.
void FakeCloud::clearStalled()
{
    stalled_.clear();
    formerlyHeld_ += std::exchange(heldResponders_, {});
}

void FakeCloud::answerStalled(const QByteArray &body, int status)
{
    // Stalling ends and the held list is emptied before the first answer is written, so what a
    // client sends next takes the normal path. The held requests all get the same body and status.
    stalled_.clear();
    const QList<std::shared_ptr<QHttpServerResponder>> held = std::exchange(heldResponders_, {});
    for (const auto &responder : held)
        writeHttpAnswer(*responder, Status(status), {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}}, body);
}

void FakeCloud::handle(const QHttpServerRequest &request, QHttpServerResponder &&responder)
{
    RecordedRequest recorded;
    switch (request.method()) {
    case QHttpServerRequest::Method::Get: recorded.method = "GET"; break;
    case QHttpServerRequest::Method::Post: recorded.method = "POST"; break;
    // Methods other than GET and POST share one name, which no handler accepts.
    default: recorded.method = "OTHER"; break;
    }
    recorded.path = request.url().path();
    // The query is kept percent-encoded, so raw answers are looked up by the text as sent and the
    // handlers decode it themselves.
    recorded.query = request.url().query(QUrl::FullyEncoded).toUtf8();
    recorded.headers = request.headers();
    recorded.body = request.body();
    // Recorded before the answer is chosen, so held, canned and refused requests appear in the
    // list too.
    requests_ << recorded;
    // Emitted before the lookups below: a directly connected slot that changes the stalled paths
    // or raw answers still affects this request.
    Q_EMIT requestReceived(recorded.path);

    if (stalled_.contains(recorded.path)) {
        // The responder can only be moved, so it is wrapped in a shared pointer that a QList can
        // store. Returning without writing leaves the client waiting.
        heldResponders_ << std::make_shared<QHttpServerResponder>(std::move(responder));
        return;
    }
    // The entry with the query wins over the one for the path alone, so a test can replace page 2
    // of a list and leave the other pages to the normal handler.
    auto raw = rawAnswers_.constFind(recorded.path + QLatin1Char('?') + QString::fromUtf8(recorded.query));
    if (raw == rawAnswers_.constEnd())
        raw = rawAnswers_.constFind(recorded.path);
    if (raw != rawAnswers_.constEnd()) {
        QList<QPair<QByteArray, QByteArray>> headers;
        if (!raw->contentType.isEmpty())
            headers.append({QByteArrayLiteral("Content-Type"), raw->contentType});
        if (!raw->location.isEmpty())
            headers.append({QByteArrayLiteral("Location"), raw->location});
        writeHttpAnswer(responder, Status(raw->status), headers, raw->body);
        return;
    }
    // The token path is tested before the general "/api/v1/" prefix, which it also matches:
    // answerApi() would demand the access token that the client is only about to obtain.
    if (recorded.path == QLatin1String("/oauth/authorize/"))
        answerAuthorize(recorded, responder);
    else if (recorded.path == QLatin1String("/api/v1/auth/oauth/token/"))
        answerToken(recorded, responder);
    else if (recorded.path.startsWith(QLatin1String("/api/v1/")))
        answerApi(recorded, responder);
    else if (recorded.path.startsWith(QLatin1String("/sim/")))
        answerControl(recorded, responder);
    else
        answerJson(responder, Status::NotFound, notFound());
}

void FakeCloud::answerAuthorize(const RecordedRequest &request, QHttpServerResponder &responder)
{
    const QUrlQuery query(QString::fromUtf8(request.query));
    // Kept for refused requests as well, so a test can look at what was sent in either case.
    lastAuthorizeQuery_.clear();
    for (const auto &item : query.queryItems(QUrl::FullyDecoded))
        lastAuthorizeQuery_.append(item);
    const auto value = [&](const char *name) {
        return query.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded);
    };
    const QUrl redirect(value("redirect_url"));
    QString problem;
    // The first failing check names the problem. The scope may be separated by plus signs or
    // spaces, because QUrlQuery leaves a plus as it is, but the three words must come in this
    // order.
    if (value("response_type") != QLatin1String("code"))
        problem = QStringLiteral("response_type must be \"code\"");
    else if (clientId_.isEmpty() || value("client_id") != clientId_)
        problem = QStringLiteral("unknown client_id");
    else if (!redirect.isValid() || !isLoopbackRedirect(redirect))
        problem = QStringLiteral("redirect_url must be an http address on this computer");
    else if (value("scope").split(QRegularExpression(QStringLiteral("[+ ]")))
             != QStringList{QStringLiteral("ident"), QStringLiteral("read"), QStringLiteral("write")})
        problem = QStringLiteral("scope must be \"ident+read+write\"");
    // Shown as a page and not sent on as a redirect, because the redirect address may be the very
    // thing that was refused.
    if (!problem.isEmpty()) {
        answerHtml(responder, Status::BadRequest,
                   QStringLiteral("<!DOCTYPE html><html><body><h1>Invalid sign-in request</h1><p>%1</p></body></html>")
                       .arg(problem.toHtmlEscaped()));
        return;
    }

    const QString state = value("state");
    // Builds the address the browser returns to: the redirect address with its own query kept,
    // plus the given item. The state is added only if the request had one. Values are escaped
    // first, so that an "&" or "+" in the state comes back unchanged.
    const auto forward = [&](const QString &name, const QString &content) {
        QUrl target = redirect;
        QUrlQuery targetQuery(target);
        targetQuery.addQueryItem(name, QString::fromLatin1(QUrl::toPercentEncoding(content)));
        if (query.hasQueryItem(QStringLiteral("state")))
            targetQuery.addQueryItem(QStringLiteral("state"), QString::fromLatin1(QUrl::toPercentEncoding(state)));
        target.setQuery(targetQuery);
        return target.toString(QUrl::FullyEncoded);
    };
    // A code is issued whenever the page is shown, even if access is then denied; an unused one
    // stays exchangeable. It is stored with the parsed address written back as text, which the
    // token request has to match.
    const QString allow = forward(QStringLiteral("code"), issueCode(redirect.toString()));
    const QString deny = forward(QStringLiteral("error"), QStringLiteral("access_denied"));
    QString script;
    // With the button page the links wait for a click; the other two settings add a script that
    // goes straight to one of them.
    if (authorizePage_ != AuthorizePage::Button) {
        const QString target = authorizePage_ == AuthorizePage::AutoAllow ? allow : deny;
        script = QStringLiteral("<script>window.location.replace(%1);</script>")
                     .arg(QString::fromUtf8(QJsonDocument(QJsonArray{target}).toJson(QJsonDocument::Compact))
                              .mid(1)
                              .chopped(1));
    }
    // The three texts are filled in by one arg() call, in a single pass. With separate calls, a
    // percent escape such as "%20" in a link would be taken for a place to fill.
    answerHtml(responder, Status::Ok,
               QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Orvane cloud simulator: "
                              "sign in</title></head><body><h1>Orvane cloud simulator</h1>"
                              "<p>Orvane Assistant asks for access to your cameras (ident, read, write).</p>"
                              "<p><a id=\"allow\" href=\"%1\">Allow</a> <a id=\"deny\" href=\"%2\">Deny</a></p>"
                              "%3</body></html>")
                   .arg(allow.toHtmlEscaped(), deny.toHtmlEscaped(), script));
}

void FakeCloud::answerToken(const RecordedRequest &request, QHttpServerResponder &responder)
{
    // A canned answer is given before the request is looked at, so it uses up neither a code nor a
    // refresh token, and the same request can succeed once normal answers are back.
    switch (tokenAnswer_) {
    case TokenAnswer::Tokens: break;
    case TokenAnswer::ErrorObject:
        answerJson(responder, Status::BadRequest, {{QStringLiteral("error"), QStringLiteral("invalid_grant")}});
        return;
    case TokenAnswer::Html:
        answerHtml(responder, Status::InternalServerError,
                   QStringLiteral("<!DOCTYPE html><html><body><h1>Server Error (500)</h1></body></html>"));
        return;
    case TokenAnswer::Empty:
        writeHttpAnswer(responder, Status::Ok, {}, {});
        return;
    }

    const auto fields = request.formFields();
    const auto invalid = [&](const QString &error, Status status = Status::BadRequest) {
        answerJson(responder, status, {{QStringLiteral("error"), error}});
    };
    if (request.method != "POST")
        return invalid(QStringLiteral("invalid_request"), Status::MethodNotAllowed);
    // The client identifies itself in the form fields; an Authorization header is not considered.
    // This comes before the grant is read, so a wrong client does not use up a code.
    if (clientId_.isEmpty() || field(fields, QStringLiteral("client_id")) != clientId_
        || field(fields, QStringLiteral("client_secret")) != clientSecret_)
        return invalid(QStringLiteral("invalid_client"), Status::Unauthorized);

    const QString grant = field(fields, QStringLiteral("grant_type"));
    if (grant == QLatin1String("authorization_code")) {
        const QString code = field(fields, QStringLiteral("code"));
        const auto issued = codes_.constFind(code);
        // The address must equal the stored text exactly. On a mismatch the code is not removed,
        // so a corrected request can still use it.
        if (issued == codes_.constEnd() || issued.value() != field(fields, QStringLiteral("redirect_uri")))
            return invalid(QStringLiteral("invalid_grant"));
        codes_.erase(issued); // a code is good for one exchange
    } else if (grant == QLatin1String("refresh_token")) {
        // removeOne() checks and uses up the token in one step. The answer carries a new refresh
        // token, so a client that keeps sending the old one gets invalid_grant. Access tokens
        // issued earlier last until they expire.
        if (!refreshTokens_.removeOne(field(fields, QStringLiteral("refresh_token"))))
            return invalid(QStringLiteral("invalid_grant"));
    } else {
        return invalid(QStringLiteral("unsupported_grant_type"));
    }
    const auto [access, refresh] = issueTokens();
    answerJson(responder, Status::Ok,
               {{QStringLiteral("access_token"), access},
                {QStringLiteral("expires_in"), double(expiresIn_)},
                {QStringLiteral("token_type"), QStringLiteral("Bearer")},
                {QStringLiteral("scope"), QStringLiteral("ident read write")},
                {QStringLiteral("refresh_token"), refresh}});
}

void FakeCloud::answerApi(const RecordedRequest &request, QHttpServerResponder &responder)
{
    // Comes before the path is looked at, so without a valid token an unknown path gives 401 and
    // not 404.
    if (!authorized(request)) {
        answerJson(responder, Status::Unauthorized, {{QStringLiteral("detail"), QStringLiteral("Invalid token.")}});
        return;
    }
    const QUrlQuery query(QString::fromUtf8(request.query));
    const QString path = request.path;
    if (path == QLatin1String("/api/v1/auth/") && request.method == "GET") {
        answerJson(responder, Status::Ok,
                   {{QStringLiteral("user"), QJsonObject{{QStringLiteral("id"), 1}, {QStringLiteral("email"), email_}}}});
        return;
    }
    if (path == QLatin1String("/api/v1/projects/") && request.method == "GET") {
        QJsonArray items;
        for (const Project &project : projects_)
            items.append(QJsonObject{{QStringLiteral("id"), project.id}, {QStringLiteral("name"), project.name}});
        answerJson(responder, Status::Ok, page(items, query, path));
        return;
    }

    // "/api/v1/projects/project-1/cameras/" gives "project-1" and "cameras". The closing slash is
    // required.
    static const QRegularExpression resource(QStringLiteral("^/api/v1/projects/([^/]+)/([a-z_0-9]+)/$"));
    const QRegularExpressionMatch match = resource.match(path);
    const QString projectId = match.captured(1);
    // A path that does not match and a project that does not exist both end in the same 404.
    const bool knownProject = match.hasMatch() && std::any_of(projects_.begin(), projects_.end(), [&](const Project &p) {
                                  return p.id == projectId;
                              });
    if (!knownProject) {
        answerJson(responder, Status::NotFound, notFound());
        return;
    }
    // A known kind with the wrong method falls through to the last branch and gets 404, not 405.
    const QString kind = match.captured(2);
    if (kind == QLatin1String("camera_groups") && request.method == "GET") {
        QJsonArray items;
        for (const Group &group : groups_)
            if (group.projectId == projectId)
                items.append(QJsonObject{{QStringLiteral("id"), group.id}, {QStringLiteral("name"), group.name}});
        answerJson(responder, Status::Ok, page(items, query, path));
    } else if (kind == QLatin1String("cameras") && request.method == "GET") {
        QJsonArray items;
        for (const CameraRecord &camera : cameras_)
            if (camera.projectId == projectId)
                items.append(QJsonObject{{QStringLiteral("id"), camera.id},
                                         {QStringLiteral("name"), camera.name},
                                         {QStringLiteral("model_name"), camera.modelName},
                                         {QStringLiteral("serial_number"), camera.serialNumber},
                                         {QStringLiteral("camera_group"), camera.groupId}});
        answerJson(responder, Status::Ok, page(items, query, path));
    } else if (kind == QLatin1String("cameraregistrationrequests_v2") && request.method == "POST") {
        const auto fields = request.formFields();
        bool replacing = false;
        const QString name = field(fields, QStringLiteral("name"));
        const QString groupId = field(fields, QStringLiteral("camera_group"));
        // replacing_camera may be left out, but if sent it must name a camera of this project:
        // sent empty, it matches none and the request is refused.
        const QString replaced = field(fields, QStringLiteral("replacing_camera"), &replacing);
        // The group must belong to the project in the path; an existing group of another project
        // is refused like an unknown one.
        const bool groupKnown = std::any_of(groups_.begin(), groups_.end(), [&](const Group &g) {
            return g.id == groupId && g.projectId == projectId;
        });
        const bool replacedKnown = !replacing || std::any_of(cameras_.begin(), cameras_.end(), [&](const CameraRecord &c) {
            return c.id == replaced && c.projectId == projectId;
        });
        if (name.isEmpty() || !groupKnown || !replacedKnown) {
            answerJson(responder, Status::BadRequest,
                       {{QStringLiteral("detail"), QStringLiteral("name, camera_group or replacing_camera is invalid")}});
            return;
        }
        // No camera is added yet: cameraId stays unset, which marks the registration as open until
        // cameraConnected() fills it.
        Registration registration;
        registration.id = nextId(QStringLiteral("registration"));
        registration.projectId = projectId;
        registration.cameraGroupId = groupId;
        registration.name = name;
        registration.replacingCameraId = replaced;
        // cameraConnected() compares this JSON as text, so the camera must hand it back unchanged:
        // the same members in another order or spacing would not match. The id and the random
        // secret set it apart from other registrations.
        registration.connectionInfo = QString::fromUtf8(jsonBytes({{QStringLiteral("cloud"), host()},
                                                                   {QStringLiteral("request"), registration.id},
                                                                   {QStringLiteral("secret"), randomText(24)}}));
        // The whole text goes on the list of secrets, not its secret member alone.
        handedOut_ << registration.connectionInfo;
        registrations_ << registration;
        answerJson(responder, Status::Created,
                   {{QStringLiteral("id"), registration.id},
                    {QStringLiteral("connection_info"), registration.connectionInfo}});
    } else {
        answerJson(responder, Status::NotFound, notFound());
    }
}

void FakeCloud::answerControl(const RecordedRequest &request, QHttpServerResponder &responder)
{
    // The camera simulator's way of saying "a camera connected with this information".
    if (request.path == QLatin1String("/sim/camera-connected") && request.method == "POST") {
        // No access token is asked for here; the connection information itself picks the
        // registration.
        const auto fields = request.formFields();
        const QString camera = cameraConnected(field(fields, QStringLiteral("connection_info")),
                                               field(fields, QStringLiteral("serial_number")),
                                               field(fields, QStringLiteral("model_name")));
        // An empty id covers unknown information, a registration already completed and a camera to
        // replace that was not found; the caller gets the same 404 for these.
        if (camera.isEmpty())
            answerJson(responder, Status::NotFound,
                       {{QStringLiteral("detail"), QStringLiteral("no open registration with that connection_info")}});
        else
            answerJson(responder, Status::Ok, {{QStringLiteral("camera_id"), camera}});
        return;
    }
    answerJson(responder, Status::NotFound, notFound());
}
