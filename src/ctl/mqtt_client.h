// An MQTT connection for a program with a Qt event loop: the broker's socket is watched
// by socket notifiers and the library's housekeeping (keep-alive) runs on a timer, so
// nothing waits on the network. A lost connection is tried again after a pause that
// grows from one second to a minute, and starts over at one second once it is back.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>

struct mosquitto;
struct mosquitto_message;
class QSocketNotifier;

namespace quenda::ctl {

class MqttClient : public QObject {
    Q_OBJECT
public:
    struct Settings {
        QString host = QStringLiteral("127.0.0.1");
        int port = 1883;
        QString clientId;
        QString username;
        QString password; // never logged
        QString tlsCa;    // a CA file: the connection is TLS, the broker's certificate checked
        // Published by the broker, retained, when this connection dies without saying goodbye.
        QString willTopic;
        QByteArray willPayload;
        int keepAliveSeconds = 30;
        int firstPauseMs = 1000;
        int longestPauseMs = 60000;
    };

    explicit MqttClient(Settings settings, QObject* parent = nullptr);
    ~MqttClient() override;

    // The first connection; later ones follow by themselves. False (with `error`) when
    // the settings cannot be used at all (a TLS file the library refuses).
    bool start(QString* error);
    bool isConnected() const { return connected_; }
    // Queued for the broker; false while not connected.
    bool publish(const QString& topic, const QByteArray& payload, bool retain);
    bool subscribe(const QString& filter);
    // The bounded goodbye at the end: what is queued goes out and is acknowledged, then
    // the disconnect, so the broker sends no last will. At most `waitMs`.
    void finish(int waitMs);
    // The last loss was the broker refusing the login (not a network's fault).
    bool loginRefused() const { return loginRefused_; }

signals:
    void connected();
    // Lost or refused; the next try follows after `pauseMs`.
    void disconnected(const QString& why, int pauseMs);
    void messageArrived(const QString& topic, const QByteArray& payload, bool retained);

private:
    static void onConnect(mosquitto*, void* self, int rc);
    static void onDisconnect(mosquitto*, void* self, int rc);
    static void onMessage(mosquitto*, void* self, const mosquitto_message* m);
    static void onPublish(mosquitto*, void* self, int mid);
    static void onLog(mosquitto*, void* self, int level, const char* text);

    void tryConnect();
    void watchSocket();
    void dropSocket();
    void lost(const QString& why);
    void readable();
    void writable();
    void housekeeping();
    void updateWriteWatch();

    Settings settings_;
    mosquitto* mosq_ = nullptr;
    std::unique_ptr<QSocketNotifier> readNotifier_, writeNotifier_;
    QTimer misc_;
    QTimer retry_;
    int pauseMs_;
    bool connected_ = false;
    bool everConnected_ = false;
    bool finishing_ = false;
    QString refusal_; // the broker's reason for refusing the connection just tried
    bool loginRefused_ = false;
    QString libraryError_;   // the library's last error line: the TLS layer's reason
    int unacknowledged_ = 0; // publishes the broker has not acknowledged yet
};

} // namespace quenda::ctl
