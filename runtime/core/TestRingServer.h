#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

#include <functional>

namespace lq {

// The ringer's end of the test-ring link (see TestRingLink.h): takes one request a connection,
// hands the key and the timetable named (empty when none) to `handler` and writes its answer
// back when it comes. A connection that sends no complete request within kRequestTimeoutMs, or
// more than a request's worth, is closed. The timetable's name is passed on as received: the
// handler checks it before it uses it.
class TestRingServer : public QObject
{
    Q_OBJECT
public:
    // `answer` takes an empty text when the ring started, else the reason; it may be called
    // later, from the event loop, or not at all when the connection is gone by then.
    using Answer = std::function<void(const QString& why)>;
    using Handler = std::function<void(const QString& key, const QString& timetable, Answer answer)>;

    explicit TestRingServer(Handler handler, QObject* parent = nullptr);
    ~TestRingServer() override;

    // Listens on `path`. A socket file left by a ringer that ended without removing it is
    // replaced; one a running ringer answers on is not (false, with the reason).
    bool listen(const QString& path, QString* error = nullptr);
    bool isListening() const { return m_server.isListening(); }

    static constexpr int kRequestTimeoutMs = 2000;

private:
    void onConnection();

    Handler m_handler;
    QLocalServer m_server;
};

} // namespace lq
