#include "ctl/mqtt_client.h"

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mosquitto.h>
#include <mutex>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <utility>

namespace quenda::ctl {

namespace {

QString libraryText(int rc) {
    return QString::fromUtf8(mosquitto_strerror(rc));
}

constexpr int kQos = 1;
constexpr int kHousekeepingMs = 1000;

} // namespace

MqttClient::MqttClient(Settings settings, QObject* parent)
    : QObject(parent), settings_(std::move(settings)), pauseMs_(settings_.firstPauseMs) {
    static std::once_flag initialised;
    std::call_once(initialised, [] { mosquitto_lib_init(); });
    const QByteArray id = settings_.clientId.toUtf8();
    mosq_ = mosquitto_new(id.isEmpty() ? nullptr : id.constData(), true, this);
    if (!mosq_) return; // said by start()
    mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(mosq_, &MqttClient::onConnect);
    mosquitto_disconnect_callback_set(mosq_, &MqttClient::onDisconnect);
    mosquitto_message_callback_set(mosq_, &MqttClient::onMessage);
    mosquitto_publish_callback_set(mosq_, &MqttClient::onPublish);
    mosquitto_log_callback_set(mosq_, &MqttClient::onLog);
    misc_.setInterval(kHousekeepingMs);
    connect(&misc_, &QTimer::timeout, this, &MqttClient::housekeeping);
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &MqttClient::tryConnect);
}

MqttClient::~MqttClient() {
    dropSocket();
    if (mosq_) mosquitto_destroy(mosq_);
}

bool MqttClient::start(QString* error) {
    if (!mosq_) {
        *error = QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    if (!settings_.username.isEmpty()) {
        const QByteArray user = settings_.username.toUtf8(), password = settings_.password.toUtf8();
        mosquitto_username_pw_set(mosq_, user.constData(),
                                  settings_.password.isEmpty() ? nullptr : password.constData());
    }
    if (!settings_.willTopic.isEmpty()) {
        const QByteArray topic = settings_.willTopic.toUtf8();
        mosquitto_will_set(mosq_, topic.constData(), int(settings_.willPayload.size()),
                           settings_.willPayload.constData(), kQos, true);
    }
    if (!settings_.tlsCa.isEmpty()) {
        const QByteArray ca = settings_.tlsCa.toLocal8Bit();
        const int rc = mosquitto_tls_set(mosq_, ca.constData(), nullptr, nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            *error = libraryText(rc);
            return false;
        }
    }
    tryConnect();
    return true;
}

void MqttClient::tryConnect() {
    if (finishing_) return;
    int rc;
    if (!everConnected_) {
        const QByteArray host = settings_.host.toUtf8();
        rc = mosquitto_connect_async(mosq_, host.constData(), settings_.port, settings_.keepAliveSeconds);
        // Later tries reuse these settings.
        if (rc == MOSQ_ERR_SUCCESS) everConnected_ = true;
    } else {
        rc = mosquitto_reconnect_async(mosq_);
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        lost(rc == MOSQ_ERR_ERRNO ? QString::fromLocal8Bit(strerror(errno)) : libraryText(rc));
        return;
    }
    watchSocket();
}

void MqttClient::watchSocket() {
    dropSocket();
    const int fd = mosquitto_socket(mosq_);
    if (fd < 0) return lost(libraryText(MOSQ_ERR_NO_CONN));
    readNotifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(readNotifier_.get(), &QSocketNotifier::activated, this, &MqttClient::readable);
    writeNotifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    connect(writeNotifier_.get(), &QSocketNotifier::activated, this, &MqttClient::writable);
    updateWriteWatch();
    misc_.start();
}

void MqttClient::dropSocket() {
    misc_.stop();
    // Notifiers may be dropped from their own signal: deleted once it has returned.
    for (auto* n : {&readNotifier_, &writeNotifier_})
        if (*n) {
            (*n)->setEnabled(false);
            (*n)->disconnect(this);
            n->release()->deleteLater();
        }
}

void MqttClient::updateWriteWatch() {
    if (writeNotifier_) writeNotifier_->setEnabled(mosquitto_want_write(mosq_));
}

void MqttClient::lost(const QString& why) {
    const bool watching = readNotifier_ != nullptr;
    dropSocket();
    if (finishing_) return;
    if (!watching && retry_.isActive()) return; // told twice: by the call and by the callback
    connected_ = false;
    // A TLS failure is only "A TLS error occurred" from the call: the library logged why.
    QString reason = refusal_.isEmpty() ? why : std::exchange(refusal_, QString());
    if (const QString detail = std::exchange(libraryError_, QString()); !detail.isEmpty()) {
        if (reason.endsWith(QLatin1Char('.'))) reason.chop(1);
        reason += QStringLiteral(": ") + detail;
    }
    emit disconnected(reason, pauseMs_);
    retry_.start(pauseMs_);
    pauseMs_ = std::min(pauseMs_ * 2, settings_.longestPauseMs);
}

void MqttClient::readable() {
    const int rc = mosquitto_loop_read(mosq_, 1);
    if (rc != MOSQ_ERR_SUCCESS) return lost(libraryText(rc));
    updateWriteWatch();
}

void MqttClient::writable() {
    const int rc = mosquitto_loop_write(mosq_, 1);
    if (rc != MOSQ_ERR_SUCCESS) return lost(libraryText(rc));
    updateWriteWatch();
}

void MqttClient::housekeeping() {
    const int rc = mosquitto_loop_misc(mosq_);
    if (rc != MOSQ_ERR_SUCCESS) return lost(libraryText(rc));
    updateWriteWatch();
}

bool MqttClient::publish(const QString& topic, const QByteArray& payload, bool retain) {
    if (!connected_) return false;
    const QByteArray t = topic.toUtf8();
    const int rc = mosquitto_publish(mosq_, nullptr, t.constData(), int(payload.size()), payload.constData(),
                                     kQos, retain);
    updateWriteWatch();
    if (rc == MOSQ_ERR_SUCCESS) ++unacknowledged_;
    return rc == MOSQ_ERR_SUCCESS;
}

bool MqttClient::subscribe(const QString& filter) {
    if (!connected_) return false;
    const QByteArray f = filter.toUtf8();
    const int rc = mosquitto_subscribe(mosq_, nullptr, f.constData(), kQos);
    updateWriteWatch();
    return rc == MOSQ_ERR_SUCCESS;
}

void MqttClient::finish(int waitMs) {
    finishing_ = true;
    retry_.stop();
    dropSocket();
    if (!connected_) return;
    connected_ = false;
    // Closed with acknowledgements still unread, the socket would be reset, and the
    // broker would drop the disconnect with it and send the last will.
    QElapsedTimer waited;
    waited.start();
    while (unacknowledged_ > 0 && waited.elapsed() < waitMs)
        if (mosquitto_loop(mosq_, 50, 1) != MOSQ_ERR_SUCCESS) return;
    mosquitto_disconnect(mosq_);
    // The library closes the socket once the disconnect has gone out.
    while (mosquitto_socket(mosq_) >= 0 && waited.elapsed() < waitMs)
        if (mosquitto_loop(mosq_, 50, 1) != MOSQ_ERR_SUCCESS) break;
}

void MqttClient::onConnect(mosquitto*, void* self, int rc) {
    auto* c = static_cast<MqttClient*>(self);
    if (rc != 0) {
        // Refused (bad password, not authorised): the library's read that called this
        // fails next and says only "refused"; the broker's reason goes with it.
        c->refusal_ = QString::fromUtf8(mosquitto_connack_string(rc));
        c->loginRefused_ = rc == 4 || rc == 5; // bad user name or password, not authorised
        return;
    }
    c->loginRefused_ = false;
    c->unacknowledged_ = 0; // a new session: nothing of the last is awaited
    c->connected_ = true;
    c->pauseMs_ = c->settings_.firstPauseMs;
    emit c->connected();
}

void MqttClient::onDisconnect(mosquitto*, void* self, int rc) {
    auto* c = static_cast<MqttClient*>(self);
    if (c->finishing_) return;
    const QString why = libraryText(rc == 0 ? MOSQ_ERR_NO_CONN : rc);
    // Called from inside the library's read: the socket is dropped after it returned.
    QMetaObject::invokeMethod(
        c, [c, why] { c->lost(why); }, Qt::QueuedConnection);
}

void MqttClient::onPublish(mosquitto*, void* self, int) {
    auto* c = static_cast<MqttClient*>(self);
    c->unacknowledged_ = std::max(0, c->unacknowledged_ - 1);
}

void MqttClient::onLog(mosquitto* mosq, void* self, int level, const char* text) {
    if (!(level & MOSQ_LOG_ERR)) return;
    auto* c = static_cast<MqttClient*>(self);
    // "Error: host name verification failed.", "OpenSSL Error[0]: error:0A000086:SSL
    // routines::certificate verify failed": each line's last part says a cause.
    const QString t = QString::fromUtf8(text);
    QString part = t.mid(t.lastIndexOf(QLatin1Char(':')) + 1).trimmed();
    if (part.endsWith(QLatin1Char('.'))) part.chop(1);
    // Which check failed (another CA, expired) is kept by the connection, still there
    // while the library says it failed; the host name check is the library's own.
    if (auto* ssl = static_cast<SSL*>(mosquitto_ssl_get(mosq)); ssl) {
        if (const long v = SSL_get_verify_result(ssl); v != X509_V_OK && v != X509_V_ERR_UNSPECIFIED)
            part += QStringLiteral(" (%1)").arg(QString::fromUtf8(X509_verify_cert_error_string(v)));
    }
    if (!c->libraryError_.isEmpty()) c->libraryError_ += QStringLiteral("; ");
    c->libraryError_ += part;
}

void MqttClient::onMessage(mosquitto*, void* self, const mosquitto_message* m) {
    auto* c = static_cast<MqttClient*>(self);
    emit c->messageArrived(QString::fromUtf8(m->topic),
                           QByteArray(static_cast<const char*>(m->payload), m->payloadlen), m->retain);
}

} // namespace quenda::ctl
