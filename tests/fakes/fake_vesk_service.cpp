/*
 * Plays the camera's side of a small HTTP service over TCP, so that a client meets both correct
 * and broken answers. Accepted sockets feed readFrom(), which gathers bytes until a request is
 * complete, records and announces it, and hands it to respond(). The behaviour set at that moment
 * decides what goes on the wire; answer() computes the regular reply and moves the registration
 * state while doing so. That state lives in the object, so a request on one connection changes
 * what the next one is told.
 */
#include "fakes/fake_vesk_service.h"

#include "support/native_socket.h"
#include "models/aes_encryption.h"

#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <nlohmann/json.hpp>

namespace {

QByteArray httpAnswer(int status, const QByteArray &reason, const QByteArray &body,
                      const QByteArray &type = "text/plain")
{
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\nContent-Type: " + type
           + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n"
           + body;
}

void resetConnection(QTcpSocket *socket) { native_socket::resetConnection(socket); }

// The parsed JSON object of a text, or null when it is not one.
nlohmann::json objectOf(const QString &text)
{
    auto value = nlohmann::json::parse(text.toStdString(), nullptr, false);
    return value.is_object() ? value : nlohmann::json();
}

} // namespace

FakeVeskService::FakeVeskService(QObject *parent)
    : QObject(parent)
    , server_(new QTcpServer(this))
{
    connect(server_, &QTcpServer::newConnection, this, &FakeVeskService::accept);
    setListening(600);
}

FakeVeskService::~FakeVeskService() = default;

bool FakeVeskService::listen(const QHostAddress &address, quint16 port)
{
    address_ = address;
    if (!server_->listen(address, port))
        return false;
    port_ = server_->serverPort();
    return true;
}

void FakeVeskService::close() { server_->close(); }

bool FakeVeskService::isListening() const { return server_->isListening(); }

QString FakeVeskService::callerAddress() const
{
    if (port_ == 60013)
        return address_.toString();
    return address_.toString() + QLatin1Char(':') + QString::number(port_);
}

void FakeVeskService::setBehaviour(Behaviour behaviour, QByteArray rawAnswer)
{
    behaviour_ = behaviour;
    rawAnswer_ = std::move(rawAnswer);
    // Refuse closes the listening socket but leaves accepted connections alone. Any other
    // behaviour reopens a closed one on the remembered address and port, also after close();
    // before the first listen() the address is null and nothing is opened.
    if (behaviour == Behaviour::Refuse)
        server_->close();
    else if (!server_->isListening() && !address_.isNull())
        server_->listen(address_, port_);
}

void FakeVeskService::setListening(int seconds)
{
    listeningUntil_ = QDeadlineTimer(qint64(seconds) * 1000);
}

int FakeVeskService::listeningSecondsLeft() const
{
    // Rounds up, so the window reads as open until it has fully run out: 1 ms left gives (1 + 999)
    // / 1000 = 1, and 0 ms gives 0.
    return int((listeningUntil_.remainingTime() + 999) / 1000);
}

void FakeVeskService::accept()
{
    while (QTcpSocket *socket = server_->nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        // A client that closes after writing (the POST without listening) still gets handled.
        connect(socket, &QTcpSocket::readChannelFinished, this, [this, socket] { readFrom(socket); });
    }
}

void FakeVeskService::readFrom(QTcpSocket *socket)
{
    // Both readyRead and readChannelFinished lead here, so a request already dealt with must not
    // be recorded and answered a second time.
    if (socket->property("handled").toBool())
        return;
    if (behaviour_ == Behaviour::ResetBeforeReading) {
        socket->setProperty("handled", true);
        resetConnection(socket);
        return;
    }
    // A request may come in pieces; what has arrived so far is kept on the socket, which keeps
    // connections apart.
    QByteArray raw = socket->property("raw").toByteArray() + socket->readAll();
    socket->setProperty("raw", raw);
    const qsizetype headerEnd = raw.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    Request request;
    request.raw = raw;
    const QList<QByteArray> lines = raw.left(headerEnd).split('\n');
    // Splitting at the line feed leaves a carriage return that trimmed() removes. "GET /Config
    // HTTP/1.1" gives GET and /Config; a missing part becomes empty and matches no path in
    // answer().
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.path = requestLine.value(1);
    qsizetype length = 0;
    for (const QByteArray &line : lines.mid(1)) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length")
            length = line.mid(colon + 1).trimmed().toLongLong();
    }
    request.body = raw.mid(headerEnd + 4);
    // With Content-Length: 12 and 5 body bytes the call waits for the next signal. Once the client
    // has closed, no more can come, so a short body is handled as it is. A missing or unreadable
    // length counts as 0.
    if (request.body.size() < length && socket->state() == QAbstractSocket::ConnectedState)
        return; // more to come
    socket->setProperty("handled", true);
    requests_ << request;
    // Emitted before the answer: a directly connected slot can still change the behaviour or the
    // state this request meets.
    Q_EMIT requestReceived(request);
    respond(socket, request);
}

void FakeVeskService::respond(QTcpSocket *socket, const Request &request)
{
    switch (behaviour_) {
    case Behaviour::Silent:
        return; // the connection stays open until the client gives up
    case Behaviour::ResetAfterReading:
    case Behaviour::ResetBeforeReading: // a request that arrived whole before the switch
        resetConnection(socket);
        return;
    case Behaviour::NoBlankLine:
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n{}");
        break;
    case Behaviour::Garbage:
        socket->write(QByteArray("HTTP/1.1 200 OK\r\n\r\n\xff\xfe\x80garbage\x00\x01", 27));
        break;
    case Behaviour::Raw:
        socket->write(rawAnswer_);
        break;
    case Behaviour::RawThenReset:
        // The bytes leave first; the reset follows once they are out.
        socket->write(rawAnswer_);
        socket->flush();
        // The socket is the timer's context, so the reset is dropped if the socket is deleted
        // within the 200 ms.
        QTimer::singleShot(200, socket, [socket] { resetConnection(socket); });
        return;
    case Behaviour::CloseMidAnswer: {
        // answer() runs in full, so a registration or login takes effect even though the client
        // sees half of the reply.
        const QByteArray full = answer(request);
        socket->write(full.left(full.size() / 2));
        break;
    }
    case Behaviour::Refuse: // a connection accepted before the switch: answer as usual
    case Behaviour::Normal:
        socket->write(answer(request));
        break;
    }
    // disconnectFromHost() lets the written bytes go out before it closes, so no wait is needed.
    socket->disconnectFromHost();
}

QByteArray FakeVeskService::generatedRegistrationFile() const
{
    nlohmann::ordered_json content;
    content["device"]["admin_pass"] = adminPassword_.toStdString();
    content["device"]["serial_num"] = serialNumber_.toStdString();
    content["device"]["user"] = ("cloud-" + serialNumber_).toStdString();
    // A 64-bit number in base 36 takes up to 13 characters of 0-9 and a-z. It is drawn anew on
    // each call.
    content["device"]["pass"] =
        markedSecret(QString::number(QRandomGenerator::global()->generate64(), 36)).toStdString();
    return QByteArray::fromStdString(content.dump());
}

QByteArray FakeVeskService::answer(const Request &request)
{
    const QString body = QString::fromUtf8(request.body);
    if (request.method == "GET" && request.path == "/ServerInfo") {
        nlohmann::ordered_json info;
        info["APIVersion"] = apiVersion_;
        info["Enabled"] = listeningSecondsLeft();
        info["ClientStatus"] = clientStatus_;
        info["AdminRightsHeld"] = adminRightsHeld_;
        return httpAnswer(200, "OK", QByteArray::fromStdString(info.dump()), "application/json");
    }
    if (request.method == "GET" && request.path == "/Config") {
        if (clientStatus_ == 0 || registrationFile_.isEmpty())
            return httpAnswer(404, "Not Found", "not registered");
        try {
            return httpAnswer(200, "OK", AESEncryption::encryptCloudRecIni(QString::fromUtf8(registrationFile_)).toUtf8());
        } catch (const std::exception &error) {
            return httpAnswer(500, "Internal Server Error", error.what());
        }
    }
    if (request.method == "POST" && request.path == "/Enabled") {
        const auto value = objectOf(body);
        // contains() comes first because a const object may only be indexed with a key it has. A
        // malformed body gets 400 even when the camera is not registered.
        if (value.is_null() || !value.contains("Enabled") || !value["Enabled"].is_boolean())
            return httpAnswer(400, "Bad Request", "bad body");
        if (clientStatus_ == 0)
            return httpAnswer(409, "Conflict", "not registered");
        clientStatus_ = value["Enabled"].get<bool>() ? 3 : 1;
        return httpAnswer(200, "OK", "OK");
    }
    if (request.method == "POST" && request.path == "/LogIn") {
        // Stored before the check, so lastLogIn() also shows a refused attempt.
        lastLogIn_ = AESEncryption::decryptCloudRecIni(body);
        const auto value = objectOf(lastLogIn_);
        if (!value.is_null() && value.value("User", std::string()) == "admin"
            && value.value("Password", std::string()) == adminPassword_.toStdString()) {
            // The rights belong to the service, not to the connection: a later /QR_coad request
            // finds them on its own connection.
            adminRightsHeld_ = true;
            return httpAnswer(200, "OK", "OK");
        }
        return httpAnswer(401, "Unauthorized", "wrong login");
    }
    if (request.method == "POST" && request.path == "/QR_coad") {
        const QString plain = AESEncryption::decryptCloudRecIni(body);
        const auto value = objectOf(plain);
        // A registration file restored onto the camera proves the admin rights by itself: it
        // carries the camera's admin password.
        const auto device = value.is_null() ? nlohmann::json() : value.value("device", nlohmann::json());
        const bool carriesAdminPassword = device.is_object()
            && device.value("admin_pass", nlohmann::json()) == nlohmann::json(adminPassword_.toStdString());
        // The password in the file lets just this request pass; adminRightsHeld_ stays as it was.
        // With version 1, no rights and a file holding another password the answer is 403, even
        // while listening; version 0 skips the check.
        if (apiVersion_ > 0 && !adminRightsHeld_ && !carriesAdminPassword)
            return httpAnswer(403, "Forbidden", "admin rights not held");
        // Restoring comes before the listening check, so it works after the window has ended and
        // leaves the window untouched.
        if (!value.is_null() && value.contains("device")) {
            registrationFile_ = plain.toUtf8();
            clientStatus_ = 3;
            Q_EMIT registrationRestored(registrationFile_);
            return httpAnswer(200, "OK", "OK");
        }
        if (listeningSecondsLeft() <= 0)
            return httpAnswer(403, "Forbidden", "not listening");
        connectionInfo_ = body;
        clientStatus_ = 3;
        registrationFile_ = generatedRegistrationFile();
        // One registration uses up the window: the next connection information gets 403 until
        // setListening() opens it again. The signal follows once all state is set, so a slot sees
        // the registered camera.
        setListening(0);
        Q_EMIT connectionInfoReceived(connectionInfo_);
        return httpAnswer(200, "OK", "OK");
    }
    return httpAnswer(404, "Not Found", "unknown path");
}
