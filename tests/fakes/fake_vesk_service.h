#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include "support/secret_marker.h"


class QTcpServer;
class QTcpSocket;

// A camera's cloud-client service (the "Vesk" TCP service, one request per connection, the
// camera answers and closes) with a small state machine:
//   GET  /ServerInfo  {"APIVersion","Enabled" (listening seconds left),"ClientStatus","AdminRightsHeld"}
//   GET  /Config      the registration file in its encrypted form (404 while not registered)
//   POST /Enabled     {"Enabled":true|false} switches ClientStatus 1 <-> 3 (409 while not registered)
//   POST /LogIn       the encrypted login record; the right admin password grants admin rights
//   POST /QR_coad     an encrypted registration file (restored) or, while listening, connection
//                     information (registered); with API version > 0 either needs admin rights
//                     (a restored file that carries the camera's admin password brings them)
// and misbehaves on demand (see `Behaviour`). The encrypted texts use the program's own
// registration-file cipher (AESEncryption and its key table, which the test or the simulator
// fills); without a key table "/Config" answers 500 and "/LogIn" refuses.
class FakeVeskService : public QObject
{
    Q_OBJECT

public:
    enum class Behaviour {
        Normal,
        Refuse,         // not listening: connections are refused
        Silent,         // accepts, reads, never answers, never closes
        CloseMidAnswer, // sends the first half of the answer, then closes
        NoBlankLine,    // a status line and a header without the blank line, then closes
        Garbage,        // a header, then bytes that are neither UTF-8 nor JSON, then closes
        Raw,            // sends `rawAnswer` exactly, then closes (nothing: closes without answer)
        RawThenReset,   // sends `rawAnswer` exactly, then resets the connection
        ResetAfterReading,  // reads the whole request, then resets the connection unanswered
        ResetBeforeReading, // resets the connection as soon as the first bytes of a request
                            // arrive (a request larger than the system's buffers cannot all
                            // be written)
    };

    struct Request
    {
        QByteArray method;
        QByteArray path;
        QByteArray body;
        QByteArray raw; // every byte received on the connection
    };

    explicit FakeVeskService(QObject *parent = nullptr);
    ~FakeVeskService() override;

    // Port 0 lets the system choose (tests); a real camera listens on 60013.
    bool listen(const QHostAddress &address, quint16 port);
    void close();
    bool isListening() const;
    QHostAddress address() const { return address_; }
    quint16 port() const { return port_; }
    // The text to give `VeskAPICaller::ipAddress`: the bare address on port 60013,
    // "address:port" otherwise.
    QString callerAddress() const;

    void setBehaviour(Behaviour behaviour, QByteArray rawAnswer = {});
    Behaviour behaviour() const { return behaviour_; }

    // --- State. ---
    void setSerialNumber(const QString &serial) { serialNumber_ = serial; }
    void setApiVersion(qint64 version) { apiVersion_ = version; }
    qint64 apiVersion() const { return apiVersion_; }
    // Listening (accepting a registration) for this many seconds from now; 0 stops it.
    void setListening(int seconds);
    int listeningSecondsLeft() const;
    void setClientStatus(int status) { clientStatus_ = status; }
    int clientStatus() const { return clientStatus_; }
    void setAdminRightsHeld(bool held) { adminRightsHeld_ = held; }
    bool adminRightsHeld() const { return adminRightsHeld_; }
    void setAdminPassword(const QString &password) { adminPassword_ = password; }
    QString adminPassword() const { return adminPassword_; }
    // The plain registration content (JSON) kept by the client.
    void setRegistrationFile(const QByteArray &plain) { registrationFile_ = plain; }
    QByteArray registrationFile() const { return registrationFile_; }
    QString connectionInfo() const { return connectionInfo_; }
    // The last login record after decryption.
    QString lastLogIn() const { return lastLogIn_; }

    QList<Request> requests() const { return requests_; }
    void clearRequests() { requests_.clear(); }

    // A registration content for this camera, as the client writes one when it is registered
    // (serial number, admin password, a cloud user and a random password).
    QByteArray generatedRegistrationFile() const;

    // The answer the state machine gives to a request (status line, headers, blank line, body).
    QByteArray answer(const Request &request);

Q_SIGNALS:
    void requestReceived(const FakeVeskService::Request &request);
    void connectionInfoReceived(const QString &connectionInfo);
    void registrationRestored(const QByteArray &plain);

private:
    void accept();
    void readFrom(QTcpSocket *socket);
    void respond(QTcpSocket *socket, const Request &request);

    QTcpServer *server_;
    QHostAddress address_;
    quint16 port_ = 0;
    Behaviour behaviour_ = Behaviour::Normal;
    QByteArray rawAnswer_;

    QString serialNumber_;
    qint64 apiVersion_ = 1;
    QDeadlineTimer listeningUntil_;
    int clientStatus_ = 0;
    bool adminRightsHeld_ = false;
    QString adminPassword_ = markedSecret(QStringLiteral("camera-admin"));
    QByteArray registrationFile_;
    QString connectionInfo_;
    QString lastLogIn_;
    QList<Request> requests_;
};
