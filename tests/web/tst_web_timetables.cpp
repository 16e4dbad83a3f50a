// The schedule page acts on the timetable chosen on it, and its editor sets where an entry rings
// and how loud: whatever the page shows, changes, clears or test-rings is that timetable's alone,
// and the zones and volume are checked as the companion checks them. The history names the
// timetable a bell came from.
#include "WebFixture.h"

#include "journal/core/History.h"
#include "journal/core/JournalRecord.h"
#include "playback/core/Zones.h"
#include "schedule/core/ScheduleFile.h"
#include "schedule/core/Timetables.h"
#include "storage/ini/IniStore.h"
#include "tests/support/Files.h"

#include <QUrl>

using namespace lq;
using namespace lq::test;

namespace {

// A second timetable, which init adds next to the default one. Its name is not ASCII, so every
// address that names it has to be percent-encoded, and every Location header that names it comes
// back decoded.
const QString kWinter = QStringLiteral("冬季作息");
// The two zones that defineZones sets. kTeaching has a single output, while kPlayground has two (a
// sink and a Snapcast stream), so the two can be told apart in the lists and forms.
const QString kTeaching = QStringLiteral("教学楼");
const QString kPlayground = QStringLiteral("操场");

// httplib takes its form fields as std::string, and QString::toStdString gives UTF-8. The Chinese
// names therefore reach the server encoded the same way a browser would post them.
std::string utf8(const QString& s)
{
    return s.toStdString();
}

} // namespace

// Each test gets a new Console with its own folder, and an admin Browser that is already logged
// in. init also gives both timetables an entry at 8:00:00, so a test starts with one entry in each
// file.
class TstWebTimetables : public QObject
{
    Q_OBJECT
private:
    // Created in init and destroyed in cleanup. The browser is released before the console whose
    // port it talks to.
    std::unique_ptr<Console> m_console;
    std::unique_ptr<Browser> m_admin;

    ProgramFolder folder() const { return m_console->folder; }
    // An empty name gives the default timetable's file, which storeEntries uses. The data rows
    // also rely on the default's own name reaching that same file.
    QString pathOf(const QString& timetable) const { return Timetables(folder()).pathOf(timetable); }
    // Both files hold an entry at 8:00:00 with a track of its own, so that a page or a change
    // of the wrong timetable shows.
    void storeEntries()
    {
        // Two tracks in the Music list. Each entry's value differs only in its last number, so the
        // default's "1,0,0" shows summer.wav and the winter timetable's "1,0,1" shows winter.wav,
        // as the data rows expect.
        ini::writeEncryptedString(folder().timeMusicList(), QStringLiteral("Music"), QStringLiteral("0"),
                                  m_console->dir.filePath(QStringLiteral("summer.wav")));
        ini::writeEncryptedString(folder().timeMusicList(), QStringLiteral("Music"), QStringLiteral("1"),
                                  m_console->dir.filePath(QStringLiteral("winter.wav")));
        QVERIFY(ScheduleFile(pathOf(QString()))
                    .save(QStringLiteral("8:00:00"), TimeValue{QStringLiteral("1,0,0")},
                          TimeParams::parse(QStringLiteral("1,1,1,0,,"))));
        QVERIFY(ScheduleFile(pathOf(kWinter))
                    .save(QStringLiteral("8:00:00"), TimeValue{QStringLiteral("1,0,1")},
                          TimeParams::parse(QStringLiteral("1,1,1,0,,"))));
    }
    // A GET as the admin, returning only the page's body.
    QString page(const QString& path) { return body(m_admin->get(path)); }
    // The notes of the console's journal lines, the logins left out.
    QStringList changes()
    {
        // Stopping the server ends the console for the rest of the test. Each test therefore calls
        // changes only as its last step.
        m_console->server->stop(); // flushes the journal
        QStringList notes;
        // Login lines are dropped because init and any second account log in. The remaining notes
        // are only the changes the test itself made.
        for (const journal::Record& r : journal::readJournal(journal::journalPath(folder()), 5))
            if (r.event == u"web-change" && !r.note.contains(QStringLiteral(": login")))
                notes << r.note;
        return notes;
    }
    // An empty name gives no parameter at all, so the default timetable's addresses stay bare.
    static QString ttQueryOf(const QString& tt)
    {
        return tt.isEmpty() ? QString()
                            : QStringLiteral("tt=") + QString::fromLatin1(QUrl::toPercentEncoding(tt));
    }
    // These are checked against the zones that the save form posts. Tests that tick a zone, or
    // store routing with zones, call this first.
    void defineZones()
    {
        Zones zones(folder().config());
        QVERIFY(zones.set(kTeaching, {*OutputAddress::parse(QStringLiteral("sink_a"))}));
        QVERIFY(
            zones.set(kPlayground, {*OutputAddress::parse(QStringLiteral("sink_b")),
                                    *OutputAddress::parse(QStringLiteral("snapcast:127.0.0.1:1705/bell"))}));
    }

private slots:
    // Logging in answers 303, a redirect. The winter timetable is added before storeEntries,
    // because pathOf(kWinter) needs it to exist.
    void init()
    {
        m_console = std::make_unique<Console>();
        putUser(m_console->folder, QStringLiteral("admin"), QStringLiteral("s3cret!"), QStringLiteral("1"),
                QString());
        QVERIFY(m_console->start());
        m_admin = std::make_unique<Browser>(m_console->port());
        QCOMPARE(m_admin->login(QStringLiteral("admin"), QStringLiteral("s3cret!")), 303);
        Timetables timetables(folder());
        QVERIFY2(timetables.add(kWinter), qPrintable(timetables.lastError()));
        storeEntries();
    }
    void cleanup()
    {
        m_admin.reset();
        m_console.reset();
    }

    // The first two rows must behave alike. Whether the default timetable is not named or is named
    // by its own name, its addresses carry no tt, and only the named row's addresses do.
    void everyActionActsOnTheChosenTimetable_data()
    {
        QTest::addColumn<QString>("tt");        // as the form or the address gives it
        QTest::addColumn<QString>("timetable"); // the one it names
        QTest::addColumn<QString>("track");     // the track its entry at 8:00:00 shows
        QTest::addColumn<QString>("query");     // what its addresses carry
        QTest::newRow("not given") << QString() << QStringLiteral("默认作息") << "summer.wav" << QString();
        QTest::newRow("the default by name")
            << QStringLiteral("默认作息") << QStringLiteral("默认作息") << "summer.wav" << QString();
        QTest::newRow("named") << kWinter << kWinter << "winter.wav"
                               << QStringLiteral("tt=") +
                                      QString::fromLatin1(QUrl::toPercentEncoding(kWinter));
    }
    void everyActionActsOnTheChosenTimetable()
    {
        QFETCH(QString, tt);
        QFETCH(QString, timetable);
        QFETCH(QString, track);
        QFETCH(QString, query);
        // The timetable that every action in this test must leave untouched.
        const QString other = timetable == kWinter ? QStringLiteral("默认作息") : kWinter;
        // Built from tt, not from query. For "the default by name" the requests still send
        // tt=默认作息, yet the expected edit link has no tt, so the page leaves it out for the default
        // timetable.
        const QString ttQuery =
            tt.isEmpty() ? QString() : QStringLiteral("tt=") + QUrl::toPercentEncoding(tt);
        // Puts tt first and any other parameter after it, joined by '&'. With neither, it returns
        // the bare path.
        auto address = [&](const QString& path, const QString& more = QString()) {
            QStringList parts;
            if (!ttQuery.isEmpty())
                parts << ttQuery;
            if (!more.isEmpty())
                parts << more;
            return parts.isEmpty() ? path : path + u'?' + parts.join(u'&');
        };

        // The list and the chooser.
        const QString list = page(address(QStringLiteral("/schedule")));
        QVERIFY(list.contains(QStringLiteral("<td>%1</td>").arg(track)));
        QVERIFY(list.contains(QStringLiteral("<option value=\"%1\" selected>").arg(timetable)));
        QVERIFY(list.contains(QStringLiteral("<option value=\"%1\">").arg(other)));
        // In the page's HTML, the '&' between parameters appears as &amp;. The ':' characters of
        // the key appear as %3A, so "8:00:00" becomes 8%3A00%3A00.
        const QString editLink = (query.isEmpty() ? QStringLiteral("/schedule?edit=8%3A00%3A00")
                                                  : QStringLiteral("/schedule?") + query +
                                                        QStringLiteral("&amp;edit=8%3A00%3A00"));
        QVERIFY2(list.contains(QStringLiteral("href=\"%1#editor\"").arg(editLink)), qPrintable(editLink));

        // The editor of the stored entry, saved with another repeat count.
        const QString editor = page(address(QStringLiteral("/schedule"), QStringLiteral("edit=8%3A00%3A00")));
        // The editor's hidden tt field holds the resolved name even when the address named no
        // timetable. This is why it is compared with timetable and not with tt.
        httplib::Params fields = formFields(editor, QStringLiteral("id=\"entry\""));
        QCOMPARE(QString::fromStdString(fields.find("tt")->second), timetable);
        // Params is a multimap, so emplace alone would add a second repeat field. The old value is
        // erased first so that only "5" is posted.
        fields.erase("repeat");
        fields.emplace("repeat", "5");
        auto saved = m_admin->http->Post("/schedule/save", m_admin->headers(), fields);
        QVERIFY(saved);
        QCOMPARE(saved->status, 303);
        // The client hands the address over decoded.
        const QString back = QString::fromStdString(saved->get_header_value("Location"));
        // Even after the default is named explicitly, the redirect goes back to the bare
        // /schedule. Only the winter timetable keeps tt in the address.
        QCOMPARE(back, query.isEmpty()
                           ? QStringLiteral("/schedule?done=saved")
                           : QStringLiteral("/schedule?tt=") + timetable + QStringLiteral("&done=saved"));
        // Only the first field of the params changes, from 1 to 5. The rest of "1,1,1,0,," is
        // kept, and the other file still holds the old line.
        QCOMPARE(ScheduleFile(pathOf(timetable)).entryAt(QStringLiteral("8:00:00"))->params,
                 QStringLiteral("5,1,1,0,,"));
        QCOMPARE(ScheduleFile(pathOf(other)).entryAt(QStringLiteral("8:00:00"))->params,
                 QStringLiteral("1,1,1,0,,"));

        // Switched off, asked about and deleted: the other timetable's entry stays as it was.
        httplib::Params off{{"key", "8:00:00"}, {"on", "0"}};
        // The toggle is a made-up post and not a form from the page, so it carries tt only when
        // the row gives one.
        if (!tt.isEmpty())
            off.emplace("tt", utf8(tt));
        auto toggled = m_admin->post(QStringLiteral("/schedule/toggle"), off);
        QVERIFY(toggled);
        QCOMPARE(toggled->status, 303);
        QVERIFY(
            !TimeValue{ScheduleFile(pathOf(timetable)).entryAt(QStringLiteral("8:00:00"))->value}.enabled());
        QVERIFY(TimeValue{ScheduleFile(pathOf(other)).entryAt(QStringLiteral("8:00:00"))->value}.enabled());

        // The delete question is a GET. Its confirm form must carry the timetable forward, so that
        // the POST deletes from the same file.
        const QString ask =
            page(address(QStringLiteral("/schedule/delete"), QStringLiteral("key=8%3A00%3A00")));
        QVERIFY(ask.contains(track));
        const httplib::Params confirm = formFields(ask, QStringLiteral("action=\"/schedule/delete\""));
        QCOMPARE(QString::fromStdString(confirm.find("tt")->second), timetable);
        auto deleted = m_admin->http->Post("/schedule/delete", m_admin->headers(), confirm);
        QVERIFY(deleted);
        QCOMPARE(deleted->status, 303);
        QVERIFY(!ScheduleFile(pathOf(timetable)).entryAt(QStringLiteral("8:00:00")));
        QVERIFY(ScheduleFile(pathOf(other)).entryAt(QStringLiteral("8:00:00")));
    }

    // Every schedule route, GET or POST, that takes a timetable name. All of them must refuse a
    // bad name in the same way.
    void anUnknownTimetableIsRefused_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::newRow("list") << "GET"
                              << "/schedule";
        QTest::newRow("delete question") << "GET"
                                         << "/schedule/delete";
        QTest::newRow("save") << "POST"
                              << "/schedule/save";
        QTest::newRow("track list") << "POST"
                                    << "/schedule/edit";
        QTest::newRow("switch off") << "POST"
                                    << "/schedule/toggle";
        QTest::newRow("delete") << "POST"
                                << "/schedule/delete";
        QTest::newRow("clear question") << "GET"
                                        << "/schedule/clear";
        QTest::newRow("clear") << "POST"
                               << "/schedule/clear";
        QTest::newRow("test ring") << "POST"
                                   << "/schedule/ring";
    }
    // A 404 is expected for both names on every route. Afterwards the default file's bytes and the
    // winter timetable's single entry must be unchanged.
    void anUnknownTimetableIsRefused()
    {
        QFETCH(QString, method);
        QFETCH(QString, path);
        const QByteArray before = fileBytes(folder().timeMusicList());
        // Neither an unknown name nor one that would leave the timetables' folder.
        for (const QString& name : {QStringLiteral("夏季作息"), QStringLiteral("../TimeMusicList")}) {
            // QUrl::toPercentEncoding turns the slash of ../TimeMusicList into %2F. The name
            // therefore arrives as one parameter value and not as part of the path.
            const std::string encoded = QUrl::toPercentEncoding(name).toStdString();
            // The POST carries the fields these routes read, confirm included. A 404 here is then
            // down to the timetable name alone.
            httplib::Result r = method == u"GET"
                                    ? m_admin->get(path + QStringLiteral("?key=8%3A00%3A00&tt=") +
                                                   QString::fromStdString(encoded))
                                    : m_admin->post(path, {{"tt", utf8(name)},
                                                           {"key", "8:00:00"},
                                                           {"on", "0"},
                                                           {"time", "9:00:00"},
                                                           {"repeat", "1"},
                                                           {"kind", "0"},
                                                           {"list", "0"},
                                                           {"volume", "100"},
                                                           {"confirm", "1"}});
            QVERIFY(r);
            QCOMPARE(r->status, 404);
            // The message quotes the name as HTML-escaped text. For ../TimeMusicList toHtmlEscaped
            // changes nothing, but the same check holds for any name.
            QVERIFY(body(r).contains(QStringLiteral("没有作息表“%1”。").arg(name.toHtmlEscaped())));
        }
        QCOMPARE(fileBytes(folder().timeMusicList()), before);
        QCOMPARE(ScheduleFile(pathOf(kWinter)).entries().count(), 1);
    }

    // Rows with fromThePage false cannot be built from a page, because no editor exists for a name
    // that is refused. They post their fields directly instead.
    void theTestRingAsksForTheChosenTimetable_data()
    {
        QTest::addColumn<QString>("tt");       // as the form gives it; empty: not given
        QTest::addColumn<bool>("fromThePage"); // the editor's own 试听 form, else a made-up post
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("asked"); // what reached the ringer; empty: nothing
        QTest::addColumn<QString>("note");  // the journal's note; empty: none
        const QString def = QStringLiteral("默认作息");
        QTest::newRow("not given") << QString() << true << 303 << QStringLiteral("8:00:00 默认作息")
                                   << QStringLiteral("admin: test ring");
        QTest::newRow("the default by name")
            << def << true << 303 << QStringLiteral("8:00:00 默认作息") << QStringLiteral("admin: test ring");
        QTest::newRow("named") << kWinter << true << 303 << QStringLiteral("8:00:00 冬季作息")
                               << QStringLiteral("admin: test ring timetable 冬季作息");
        QTest::newRow("no such timetable")
            << QStringLiteral("夏季作息") << false << 404 << QString() << QString();
        QTest::newRow("up out of the folder")
            << QStringLiteral("../TimeMusicList") << false << 404 << QString() << QString();
        QTest::newRow("an absolute path")
            << QStringLiteral("/tmp/x") << false << 404 << QString() << QString();
        QTest::newRow("a control character")
            << QStringLiteral("冬季\x01作息") << false << 404 << QString() << QString();
        // 65 copies of one character, one more than the 64 that the row's name gives as the limit.
        QTest::newRow("over 64 characters") << QString(65, u'冬') << false << 404 << QString() << QString();
    }
    void theTestRingAsksForTheChosenTimetable()
    {
        QFETCH(QString, tt);
        QFETCH(bool, fromThePage);
        QFETCH(int, status);
        QFETCH(QString, asked);
        QFETCH(QString, note);
        QStringList rung;
        // Records each request the server passes on as "key timetable" and answers every one with
        // an empty string. An empty rung afterwards means nothing reached the ringer.
        m_console->server->setTestRinger(
            [&rung](const QString& key, const QString& timetable, const QString&) {
                rung << key + u' ' + timetable;
                return QString();
            });
        httplib::Params fields;
        if (fromThePage) {
            const QString query = ttQueryOf(tt);
            const QString editor =
                page(QStringLiteral("/schedule?") + (query.isEmpty() ? QString() : query + u'&') +
                     QStringLiteral("edit=8%3A00%3A00"));
            // The editor's 试听 form is found by its action, and it must hold the entry's key in its
            // plain form, 8:00:00.
            fields = formFields(editor, QStringLiteral("action=\"/schedule/ring\""));
            QCOMPARE(QString::fromStdString(fields.find("key")->second), QStringLiteral("8:00:00"));
        } else {
            // A post that comes from no page still needs the admin's form token. Without it, a
            // refusal could come from the token rather than from the name.
            fields = {{"tt", utf8(tt)}, {"key", "8:00:00"}, {"form_token", utf8(m_admin->formToken)}};
        }
        auto r = m_admin->http->Post("/schedule/ring", m_admin->headers(), fields);
        QVERIFY(r);
        QCOMPARE(r->status, status);
        QCOMPARE(rung, asked.isEmpty() ? QStringList{} : QStringList{asked});
        // Back to the page of the timetable it rang (the client hands the address over decoded).
        if (status == 303)
            QCOMPARE(QString::fromStdString(r->get_header_value("Location")),
                     tt == kWinter ? QStringLiteral("/schedule?tt=%1&done=ring").arg(kWinter)
                                   : QStringLiteral("/schedule?done=ring"));
        // The journal notes name the timetable only when it is not the default. For example,
        // "admin: test ring" for the default and "admin: test ring timetable 冬季作息" for winter.
        // Refused rings write no note.
        const QStringList notes = changes();
        QCOMPARE(notes, note.isEmpty() ? QStringList{} : QStringList{note});
    }

    void clearEmptiesTheChosenTimetableOnly_data()
    {
        QTest::addColumn<QString>("tt");
        QTest::addColumn<QString>("timetable");
        QTest::addColumn<QString>("note");
        QTest::newRow("not given") << QString() << QStringLiteral("默认作息")
                                   << QStringLiteral("admin: schedule clear 2 entries");
        QTest::newRow("the default by name") << QStringLiteral("默认作息") << QStringLiteral("默认作息")
                                             << QStringLiteral("admin: schedule clear 2 entries");
        QTest::newRow("named") << kWinter << kWinter
                               << QStringLiteral("admin: schedule clear 2 entries timetable 冬季作息");
    }
    void clearEmptiesTheChosenTimetableOnly()
    {
        QFETCH(QString, tt);
        QFETCH(QString, timetable);
        QFETCH(QString, note);
        const QString other = timetable == kWinter ? QStringLiteral("默认作息") : kWinter;
        // A second entry in each, with its zones: every line of the entries goes.
        defineZones();
        // Each file gets a 9:00:00 entry with routing, on top of its 8:00:00 entry. Each timetable
        // then has 2 entries, which the question and the note both count.
        for (const QString& name : {timetable, other})
            QVERIFY(ScheduleFile(pathOf(name))
                        .save(QStringLiteral("9:00:00"), TimeValue{QStringLiteral("1,0,0")},
                              TimeParams::parse(QStringLiteral("1,1,1,0,,")), EntryRouting{{kTeaching}, 40}));
        const QString query = ttQueryOf(tt);
        const QString list = page(QStringLiteral("/schedule") + (query.isEmpty() ? QString() : u'?' + query));
        // The list's clear button is a form that carries the chosen timetable's name in tt.
        const httplib::Params open = formFields(list, QStringLiteral("action=\"/schedule/clear\""));
        QCOMPARE(QString::fromStdString(open.find("tt")->second), timetable);

        // The question changes nothing; it says what goes.
        const QString ask = page(QStringLiteral("/schedule/clear?tt=") + QUrl::toPercentEncoding(timetable));
        QVERIFY(ask.contains(QStringLiteral("确定要清空所有播放任务么？")));
        QVERIFY(ask.contains(QStringLiteral("<dd>%1</dd>").arg(timetable)));
        QVERIFY(ask.contains(QStringLiteral("<dd>2 条</dd>")));
        QCOMPARE(ScheduleFile(pathOf(timetable)).entries().count(), 2);

        // The question's own form supplies the confirmation field, which is what lets this POST
        // clear the timetable.
        const httplib::Params confirm = formFields(ask, QStringLiteral("action=\"/schedule/clear\""));
        auto cleared = m_admin->http->Post("/schedule/clear", m_admin->headers(), confirm);
        QVERIFY(cleared);
        QCOMPARE(cleared->status, 303);
        QCOMPARE(QString::fromStdString(cleared->get_header_value("Location")),
                 timetable == kWinter ? QStringLiteral("/schedule?tt=%1&done=cleared").arg(kWinter)
                                      : QStringLiteral("/schedule?done=cleared"));
        // Clearing removes the entries, their params lines and their routing. The other timetable
        // keeps both entries and its [教学楼] routing at volume 40.
        const ScheduleFile emptied(pathOf(timetable));
        QCOMPARE(emptied.entries().count(), 0);
        QCOMPARE(emptied.params().count(), 0);
        QCOMPARE(emptied.routingAt(QStringLiteral("9:00:00")), EntryRouting{});
        QCOMPARE(ScheduleFile(pathOf(other)).entries().count(), 2);
        QCOMPARE(ScheduleFile(pathOf(other)).routingAt(QStringLiteral("9:00:00")),
                 (EntryRouting{{kTeaching}, 40}));
        // The timetable itself stays, empty.
        QVERIFY(Timetables(folder()).exists(timetable));
        QVERIFY(page(QStringLiteral("/schedule?") + (query.isEmpty() ? QString() : query + u'&') +
                     QStringLiteral("done=cleared"))
                    .contains(QStringLiteral("已清空。")));
        QCOMPARE(changes(), QStringList{note});
    }

    void aClearNeedsTheQuestionAnswered()
    {
        const QByteArray before = fileBytes(pathOf(kWinter));
        // A post that did not come from the question's form (no confirmation field).
        auto r = m_admin->post(QStringLiteral("/schedule/clear"), {{"tt", utf8(kWinter)}});
        QVERIFY(r);
        QCOMPARE(r->status, 400);
        QCOMPARE(fileBytes(pathOf(kWinter)), before);
        // A GET of the clear is the question, never the clear.
        auto asked =
            m_admin->get(QStringLiteral("/schedule/clear?confirm=1&tt=") + QUrl::toPercentEncoding(kWinter));
        QVERIFY(asked);
        QCOMPARE(asked->status, 200);
        QCOMPARE(fileBytes(pathOf(kWinter)), before);
        // An account without the schedule right is refused the question and the clear.
        putUser(folder(), QStringLiteral("clerk"), QStringLiteral("pw-clerk"), QStringLiteral("2"),
                QStringLiteral("01111"));
        Browser clerk(m_console->port());
        QCOMPARE(clerk.login(QStringLiteral("clerk"), QStringLiteral("pw-clerk")), 303);
        QCOMPARE(clerk.get(QStringLiteral("/schedule/clear"))->status, 403);
        QCOMPARE(clerk.post(QStringLiteral("/schedule/clear"), {{"confirm", "1"}})->status, 403);
        QCOMPARE(ScheduleFile(pathOf(QString())).entries().count(), 1);
        // The clerk's login is filtered out by changes(), so any note at all would mean a refused
        // request was journaled.
        QVERIFY(changes().isEmpty());
    }

    void theHistoryNamesTheTimetable()
    {
        const QDateTime now = QDateTime::currentDateTime();
        // A name the page must show as text.
        const QString tt = QStringLiteral("<b>冬季</b>");
        // The last member is the timetable name, and it holds markup so that the page has to
        // escape it. The plain record leaves that member out.
        journal::Record named{now.addSecs(-60), journal::event::kStart, QStringLiteral("7:10:00"), 3, {},
                              QString(), tt};
        journal::Record plain{now.addSecs(-30), journal::event::kStart, QStringLiteral("7:20:00"), 4, {},
                              QString()};
        // Both journal lines are written straight into the file with formatLine. /history then
        // shows them without any bell being rung.
        QVERIFY(writeFileBytes(
            journal::journalPath(folder()),
            (journal::formatLine(named) + u'\n' + journal::formatLine(plain) + u'\n').toUtf8()));
        const QString html = page(QStringLiteral("/history"));
        QVERIFY(html.contains(QStringLiteral("<th>条目</th><th>作息表</th>")));
        // Escaped as every value; a line without one shows the cell empty.
        QVERIFY2(html.contains(QStringLiteral("<td>7:10:00</td><td>&lt;b&gt;冬季&lt;/b&gt;</td><td>3</td>")),
                 qPrintable(html));
        QVERIFY(html.contains(QStringLiteral("<td>7:20:00</td><td></td><td>4</td>")));
        // Inside the table that scrolls on a narrow screen.
        QVERIFY(html.contains(QStringLiteral("<div class=\"scroll\"><table class=\"records\">")));
    }

    // Saving the winter entry as "1,0,0" makes both files byte-for-byte equal in their entries.
    // Only tt in the links tells the two tables apart.
    void twoTimetablesWithTheSameEntriesKeepTablesOfTheirOwn()
    {
        // The same lines in both files: only the timetable tells the two tables apart.
        QVERIFY(ScheduleFile(pathOf(kWinter))
                    .save(QStringLiteral("8:00:00"), TimeValue{QStringLiteral("1,0,0")},
                          TimeParams::parse(QStringLiteral("1,1,1,0,,"))));
        QCOMPARE(ScheduleFile(pathOf(kWinter)).entries(), ScheduleFile(pathOf(QString())).entries());
        const QString tt = QStringLiteral("tt=") + QString::fromLatin1(QUrl::toPercentEncoding(kWinter));
        QVERIFY(page(QStringLiteral("/schedule"))
                    .contains(QStringLiteral("href=\"/schedule?edit=8%3A00%3A00#editor\"")));
        const QString winter = page(QStringLiteral("/schedule?") + tt);
        QVERIFY(winter.contains(QStringLiteral("href=\"/schedule?%1&amp;edit=8%3A00%3A00#editor\"").arg(tt)));
        // The winter page must have no bare edit link, which would open the default timetable's
        // entry.
        QVERIFY(!winter.contains(QStringLiteral("href=\"/schedule?edit=")));
    }

    // An empty zone list means every zone. Refusal rows are never stored, so their zones and
    // stored columns are not read.
    void theEditorSetsZonesAndVolume_data()
    {
        QTest::addColumn<QString>("tt");
        QTest::addColumn<QStringList>("ticked");
        QTest::addColumn<QString>("volume");
        QTest::addColumn<QString>("refusal"); // empty: stored
        QTest::addColumn<QStringList>("zones");
        QTest::addColumn<int>("stored");
        const QStringList all;
        const QString def;
        QTest::newRow("every zone") << def << all << "100" << QString() << all << 100;
        QTest::newRow("one zone at half")
            << def << QStringList{kTeaching} << "50" << QString() << QStringList{kTeaching} << 50;
        QTest::newRow("two zones, silent") << def << QStringList{kTeaching, kPlayground} << "0" << QString()
                                           << QStringList{kTeaching, kPlayground} << 0;
        // 全部 ticked beside another zone collapses to every zone, stored as an empty list.
        QTest::newRow("全部 among others")
            << def << QStringList{QStringLiteral("全部"), kPlayground} << "100" << QString() << all << 100;
        QTest::newRow("in a named timetable")
            << kWinter << QStringList{kPlayground} << "75" << QString() << QStringList{kPlayground} << 75;
        const QString badVolume = QStringLiteral("音量须为 0 到 100 的整数。");
        QTest::newRow("volume over 100") << def << all << "101" << badVolume << all << 0;
        QTest::newRow("volume below 0") << def << all << "-1" << badVolume << all << 0;
        QTest::newRow("volume in words") << def << all << "大声" << badVolume << all << 0;
        QTest::newRow("volume empty") << def << all << "" << badVolume << all << 0;
        QTest::newRow("unknown zone") << def << QStringList{kTeaching, QStringLiteral("食堂")} << "100"
                                      << QStringLiteral("没有分区“食堂”。") << all << 0;
    }
    void theEditorSetsZonesAndVolume()
    {
        QFETCH(QString, tt);
        QFETCH(QStringList, ticked);
        QFETCH(QString, volume);
        QFETCH(QString, refusal);
        QFETCH(QStringList, zones);
        QFETCH(int, stored);
        defineZones();
        // Each ticked zone becomes one more "zone" field in the multimap, as checkboxes sharing
        // one name post them.
        httplib::Params p{
            {"time", "9:30:00"}, {"repeat", "1"}, {"kind", "0"}, {"list", "0"}, {"volume", utf8(volume)}};
        if (!tt.isEmpty())
            p.emplace("tt", utf8(tt));
        for (const QString& zone : ticked)
            p.emplace("zone", utf8(zone));
        auto r = m_admin->post(QStringLiteral("/schedule/save"), p);
        QVERIFY(r);
        // With an empty tt, pathOf gives the default file, which is where an untargeted save must
        // land.
        const ScheduleFile file(pathOf(tt));
        if (!refusal.isEmpty()) {
            QCOMPARE(r->status, 400);
            const QString html = body(r);
            QVERIFY(html.contains(refusal));
            // The editor comes back as typed.
            QVERIFY(html.contains(QStringLiteral("name=\"volume\" id=\"volume\" value=\"%1\"").arg(volume)));
            for (const QString& zone : ticked)
                QVERIFY2(html.contains(QStringLiteral("value=\"%1\" checked").arg(zone)), qPrintable(zone));
            QVERIFY(!file.entryAt(QStringLiteral("9:30:00")));
            return;
        }
        QCOMPARE(r->status, 303);
        QVERIFY(file.entryAt(QStringLiteral("9:30:00")));
        const EntryRouting routing = file.routingAt(QStringLiteral("9:30:00"));
        QCOMPARE(routing.zones, zones);
        QCOMPARE(routing.volume, stored);

        // The list shows them; the editor shows them again, and saving it unchanged keeps them.
        const QString ttQuery =
            tt.isEmpty() ? QString() : QStringLiteral("tt=") + QUrl::toPercentEncoding(tt) + u'&';
        const QString list = page(QStringLiteral("/schedule?") + ttQuery);
        // An empty list is shown as 全部. For example, zones {教学楼,操场} are shown as "教学楼,操场", next to
        // the stored volume.
        const QString shown = zones.isEmpty() ? QStringLiteral("全部") : zones.join(u',');
        QVERIFY2(list.contains(QStringLiteral("<td>%1</td><td>%2</td></tr>").arg(shown).arg(stored)),
                 qPrintable(shown));
        const QString editor =
            page(QStringLiteral("/schedule?") + ttQuery + QStringLiteral("edit=9%3A30%3A00"));
        httplib::Params fields = formFields(editor, QStringLiteral("id=\"entry\""));
        QCOMPARE(QString::fromStdString(fields.find("volume")->second), QString::number(stored));
        QStringList boxes;
        // std::multimap keeps fields with equal keys in insertion order. The checked boxes are
        // therefore compared with zones in the order the editor lists them.
        for (auto [it, end] = fields.equal_range("zone"); it != end; ++it)
            boxes << QString::fromStdString(it->second);
        QCOMPARE(boxes, zones);
        // Saving the editor unchanged must store the same routing again, not reset it to every
        // zone at 100.
        auto again = m_admin->http->Post("/schedule/save", m_admin->headers(), fields);
        QVERIFY(again);
        QCOMPARE(again->status, 303);
        QCOMPARE(ScheduleFile(pathOf(tt)).routingAt(QStringLiteral("9:30:00")), routing);
    }

    void aFormWithoutTheRoutingFieldsKeepsWhatIsStored()
    {
        defineZones();
        QVERIFY(ScheduleFile(pathOf(QString()))
                    .save(QStringLiteral("9:30:00"), TimeValue{QStringLiteral("1,0,0")},
                          TimeParams::parse(QStringLiteral("1,1,1,0,,")), EntryRouting{{kTeaching}, 30}));
        // A page loaded before the fields were offered, moving the entry to another time.
        auto r = m_admin->post(
            QStringLiteral("/schedule/save"),
            {{"orig", "9:30:00"}, {"time", "9:45:00"}, {"repeat", "2"}, {"kind", "0"}, {"list", "0"}});
        QVERIFY(r);
        QCOMPARE(r->status, 303);
        QCOMPARE(ScheduleFile(pathOf(QString())).routingAt(QStringLiteral("9:45:00")),
                 (EntryRouting{{kTeaching}, 30}));
    }

    void aZoneNoLongerDefinedIsShownAndMustBeUnticked()
    {
        defineZones();
        QVERIFY(ScheduleFile(pathOf(QString()))
                    .save(QStringLiteral("9:30:00"), TimeValue{QStringLiteral("1,0,0")},
                          TimeParams::parse(QStringLiteral("1,1,1,0,,")),
                          EntryRouting{{kTeaching, kPlayground}, 60}));
        // The playground zone is removed after the entry was stored with it, so the stored routing
        // names a zone that no longer exists.
        QVERIFY(Zones(folder().config()).remove(kPlayground));
        const QString editor = page(QStringLiteral("/schedule?edit=9%3A30%3A00"));
        // A zone that is no longer defined still appears ticked, labelled 未定义. Saving the form as
        // it stands is refused, and the stored routing is unchanged.
        QVERIFY(editor.contains(QStringLiteral("value=\"%1\" checked>%1（未定义）").arg(kPlayground)));
        httplib::Params fields = formFields(editor, QStringLiteral("id=\"entry\""));
        auto refused = m_admin->http->Post("/schedule/save", m_admin->headers(), fields);
        QVERIFY(refused);
        QCOMPARE(refused->status, 400);
        QVERIFY(body(refused).contains(QStringLiteral("没有分区“%1”。").arg(kPlayground)));
        QCOMPARE(ScheduleFile(pathOf(QString())).routingAt(QStringLiteral("9:30:00")),
                 (EntryRouting{{kTeaching, kPlayground}, 60}));
        // Unticked, the rest is kept.
        auto [first, last] = fields.equal_range("zone");
        // std::multimap::erase returns the following iterator, and erasing other elements leaves
        // last valid. Only the playground box is removed, keeping 教学楼 and volume 60.
        for (auto it = first; it != last;)
            it = it->second == utf8(kPlayground) ? fields.erase(it) : std::next(it);
        auto saved = m_admin->http->Post("/schedule/save", m_admin->headers(), fields);
        QVERIFY(saved);
        QCOMPARE(saved->status, 303);
        QCOMPARE(ScheduleFile(pathOf(QString())).routingAt(QStringLiteral("9:30:00")),
                 (EntryRouting{{kTeaching}, 60}));
    }
};

// The tests need no window, only an event loop, which the GUI-less main provides.
QTEST_GUILESS_MAIN(TstWebTimetables)
#include "tst_web_timetables.moc"
