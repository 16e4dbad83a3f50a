#pragma once

#include "storage/files/ProgramFolder.h"
#include "users/core/UserAccounts.h"
#include "web/server/Html.h"
#include "web/server/Security.h"

#include <QMultiMap>
#include <QString>

#include <functional>
#include <optional>
#include <shared_mutex>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace lq::web {

class ChangeLog;
class PlanCache;
class ScheduleTableCache;
class SharedSnapcastReading;
class SharedSoundReading;

// How the console is served; the defaults are those of `lingquanctl serve`.
struct ServerOptions
{
    QString host = QStringLiteral("127.0.0.1");
    int port = 8642; // 0: any free port (tests)
    QString tlsCert;
    QString tlsKey;
    qint64 idleMs = 30 * 60 * 1000;           // a session unused this long is gone
    qint64 maxUploadBytes = 64 * 1024 * 1024; // one upload request
    qint64 maxFormBytes = 64 * 1024;          // any other request body
    int loginFailures = 5;
    qint64 loginWindowMs = 60 * 1000;
    qint64 loginRefuseMs = 5 * 60 * 1000;
    int loginAccountFailures = 50; // from all addresses together, within the window
    // Connections: open at once from one address and in all, how long one may wait for its
    // next request, and how long a request (all but an upload's body) may take to arrive.
    int connectionsPerAddress = 32;
    int connections = 128;
    qint64 connectionIdleMs = 5000;
    qint64 requestReadMs = 10000;

    bool tls() const { return !tlsCert.isEmpty(); }
};

// Rings the entry `key` of `timetable` now, as a test, for an account: empty when it started,
// else why not.
using TestRinger =
    std::function<QString(const QString& key, const QString& timetable, const QString& account)>;

// What every handler shares.
struct Services
{
    ProgramFolder folder;
    ServerOptions options;
    ChangeLog* log = nullptr;
    SessionStore* sessions = nullptr;
    PlanCache* plans = nullptr;
    ScheduleTableCache* tables = nullptr;
    SharedSoundReading* sound = nullptr; // the today page's view of the sound server
    SharedSnapcastReading* snapcast = nullptr; // the settings page's view of the Snapcast players
    // Writers hold it exclusively: the writers' lock of the data folder nests within one
    // process, so two threads of this one must not both believe they hold it.
    std::shared_mutex* data = nullptr;
    TestRinger ring;
};

// The fields of a posted form (URL-encoded or multipart, the file parts left out), decoded.
using Form = QMultiMap<QString, QString>;

// One request as a handler sees it: the logged-in account (read from user.dat for this
// request, so changed rights count at once), its form and the response.
struct Ctx
{
    const httplib::Request& req;
    httplib::Response& res;
    Services& s;
    UserRecord user;
    PageUser pageUser;
    Form form;
    QString session; // the token of the request's session

    // A form field, else a query parameter, else empty.
    QString arg(const QString& name) const;
    bool has(const QString& name) const;
    // The page of template `name` filled with `view` (plus the title, the account and its form
    // token), with the status given.
    void page(int status, const QString& title, const QString& name, View view);
    // 303 to a path of this console.
    void redirect(const QString& path);
    // A page that says only `text`, with the status given.
    void refuse(int status, const QString& text);
    void journal(const QString& key, const QString& what);
};

// Query parameters of a request as text (UTF-8).
QString queryValue(const httplib::Request& req, const QString& name);

} // namespace lq::web
