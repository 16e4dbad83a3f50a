// The schedule editor's track list as the browser posts it (order and repeats kept, moved,
// removed and added without script), the question before a delete, and what the today page
// and the history show an account by its rights.
#include "WebFixture.h"

#include "journal/core/JournalRecord.h"
#include "tests/support/Files.h"

#include <QDir>
#include <QRegularExpression>
#include <QUrl>

using namespace lq;
using namespace lq::test;

namespace {

// Markup, both quotes, a template tag and many characters (no slash: it goes into a file name).
QString hostile(int length)
{
    // Appends length CJK characters from U+4E00 upward, each three bytes in UTF-8; hostile(2000)
    // is then 28 ASCII characters plus 6,000 bytes, past the 2,047-byte value limit named in
    // storedAndSentValuesShowAsText.
    QString longText;
    for (int i = 0; i < length; ++i)
        longText += QChar(0x4e00 + i);
    // The prefix carries a script tag, both quote kinds, a template tag and an ampersand, each of
    // which has to come out escaped.
    return QStringLiteral("<script>alert(1)\"'{{title}}&") + longText;
}

// Collects the value of every list field in page order, duplicates included; this is the track
// list the editor carries from one post to the next.
QStringList listed(const QString& html)
{
    QStringList numbers;
    static const QRegularExpression field(QStringLiteral("name=\"list\" value=\"([^\"]*)\""));
    for (auto it = field.globalMatch(html); it.hasNext();)
        numbers << it.next().captured(1);
    return numbers;
}

} // namespace

class TstWebEditor : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<Console> m_console;
    std::unique_ptr<Browser> m_admin;

    // The schedule's data file: the Music, Time and TimeParams sections all live in it.
    QString file() const { return m_console->folder.timeMusicList(); }

    // Library rows 0 to 2 are files, 3 a folder.
    void fillLibrary()
    {
        // Rows 0 to 2 name track files that are never created; the pages list them by path all the
        // same.
        for (int i = 0; i < 3; ++i)
            ini::writeEncryptedString(file(), QStringLiteral("Music"), QString::number(i),
                                      m_console->dir.filePath(QStringLiteral("track-%1.wav").arg(i)));
        // The trailing slash is what marks row 3 as a folder rather than a file.
        ini::writeEncryptedString(file(), QStringLiteral("Music"), QStringLiteral("3"), m_console->dir.path() + u'/');
    }
    // Writes the same key into Time and TimeParams, as an entry needs both; the default parameters
    // begin with a repeat of 1.
    void storeEntry(const QString& key, const QString& time, const QString& params = QStringLiteral("1,1,1,0,,"))
    {
        ini::writeString(file(), QStringLiteral("Time"), key, time);
        ini::writeString(file(), QStringLiteral("TimeParams"), key, params);
    }

private slots:
    void init()
    {
        m_console = std::make_unique<Console>();
        putUser(m_console->folder, QStringLiteral("admin"), QStringLiteral("s3cret!"), QStringLiteral("1"), QString());
        QVERIFY(m_console->start());
        m_admin = std::make_unique<Browser>(m_console->port());
        QCOMPARE(m_admin->login(QStringLiteral("admin"), QStringLiteral("s3cret!")), 303);
        // Filled after login so every test sees the four library rows.
        fillLibrary();
    }
    void cleanup()
    {
        m_admin.reset();
        m_console.reset();
    }

    void anEntryKeepsItsTracksWhenOnlyItsRepeatChanges()
    {
        // Time value 1,0,2,1,1: after its first two fields come the track numbers 2, 1, 1, which
        // the editor lists in that order, the repeated 1 kept.
        storeEntry(QStringLiteral("8:00:00"), QStringLiteral("1,0,2,1,1"));
        const QString page = body(m_admin->get(QStringLiteral("/schedule?edit=8%3A00%3A00")));
        QCOMPARE(listed(page), (QStringList{"2", "1", "1"}));
        // Reads the entry form as the browser would send it, including the orig field that names
        // the key being edited.
        httplib::Params fields = formFields(page, QStringLiteral("id=\"entry\""));
        QCOMPARE(fields.count("orig"), size_t(1));
        // Params is a multimap: without the erase the form would carry two repeat values.
        fields.erase("repeat");
        fields.emplace("repeat", "3");
        auto r = m_admin->http->Post("/schedule/save", m_admin->headers(), fields);
        QVERIFY(r);
        QCOMPARE(r->status, 303);
        // The tracks come back untouched while TimeParams takes the new repeat 3 as its first
        // field.
        QCOMPARE(ini::readString(file(), QStringLiteral("Time"), QStringLiteral("8:00:00"), {}),
                 QStringLiteral("1,0,2,1,1"));
        QCOMPARE(ini::readString(file(), QStringLiteral("TimeParams"), QStringLiteral("8:00:00"), {}),
                 QStringLiteral("3,1,1,0,,"));
    }

    void theTrackListIsOrderedWithoutScript_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("ticked");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<int>("status");
        const QStringList none;
        // Each row starts from the list 0,1,2 and presses one button with an index; a move at
        // either end and a remove past the end leave the list as it was.
        QTest::newRow("up") << "up" << "1" << none << QStringList{"1", "0", "2"} << 200;
        QTest::newRow("up at the top") << "up" << "0" << none << QStringList{"0", "1", "2"} << 200;
        QTest::newRow("down") << "down" << "1" << none << QStringList{"0", "2", "1"} << 200;
        QTest::newRow("down at the end") << "down" << "2" << none << QStringList{"0", "1", "2"} << 200;
        QTest::newRow("remove") << "remove" << "1" << none << QStringList{"0", "2"} << 200;
        QTest::newRow("remove out of range") << "remove" << "7" << none << QStringList{"0", "1", "2"} << 200;
        QTest::newRow("clear") << "clear" << "1" << none << QStringList{} << 200;
        // Adding appends the ticked rows after the listed ones even when they are already listed,
        // so 0 and 2 appear twice.
        QTest::newRow("add again") << "add" << "1" << QStringList{"0", "2"} << QStringList{"0", "1", "2", "0", "2"} << 200;
        // Row 3 is the folder; mixing it with files is refused with 400, and the list comes back
        // as sent.
        QTest::newRow("add a folder to files") << "add" << "1" << QStringList{"3"} << QStringList{"0", "1", "2"} << 400;
    }
    void theTrackListIsOrderedWithoutScript()
    {
        QFETCH(QString, button);
        QFETCH(QString, value);
        QFETCH(QStringList, ticked);
        QFETCH(QStringList, after);
        QFETCH(int, status);
        // The button goes in as one field, its name and value, as a submit button posts them; the
        // time is echoed zero-padded as 07:15:00.
        httplib::Params p{{"time", "7:15:00"}, {"repeat", "4"}, {"kind", "1"}, {"week", "3"},
                          {"list", "0"},       {"list", "1"},   {"list", "2"}, {button.toStdString(), value.toStdString()}};
        for (const QString& t : ticked)
            p.emplace("track", t.toStdString());
        auto r = m_admin->post(QStringLiteral("/schedule/edit"), p);
        QVERIFY(r);
        QCOMPARE(r->status, status);
        const QString page = body(r);
        QCOMPARE(listed(page), after);
        // The rest of the editor comes back as it was typed; nothing is stored.
        QVERIFY(page.contains(QStringLiteral("value=\"07:15:00\"")));
        QVERIFY(page.contains(QStringLiteral("name=\"repeat\" id=\"repeat\" maxlength=\"2\" size=\"3\" value=\"4\"")));
        QVERIFY(page.contains(QStringLiteral("name=\"week\" value=\"3\" checked")));
        if (status != 200)
            QVERIFY(page.contains(QStringLiteral("不能在同一时段添加同时添加音频文件和目录")));
        // /schedule/edit only redraws the editor: the Time section stays empty whatever the
        // button.
        QVERIFY(ini::readSection(file(), QStringLiteral("Time")).isEmpty());
    }

    void aSaveKeepsTheListedOrderThenTheTicked()
    {
        // Listed 2, 2, 0 and ticked 1 are stored as the tracks 2,2,0,1 after the leading 1,0: the
        // listed order first, the ticked row last.
        auto r = m_admin->post(QStringLiteral("/schedule/save"), {{"time", "9:00:00"}, {"repeat", "1"}, {"kind", "0"},
                                                                  {"list", "2"}, {"list", "2"}, {"list", "0"}, {"track", "1"}});
        QVERIFY(r);
        QCOMPARE(r->status, 303);
        QCOMPARE(ini::readString(file(), QStringLiteral("Time"), QStringLiteral("9:00:00"), {}),
                 QStringLiteral("1,0,2,2,0,1"));
    }

    void deletesAskFirst()
    {
        storeEntry(QStringLiteral("8:00:00"), QStringLiteral("1,0,1"));
        // A second account, so the users page has a delete button to check.
        putUser(m_console->folder, QStringLiteral("clerk"), QStringLiteral("pw"), QStringLiteral("2"), QStringLiteral("1000"));
        // The pages' delete buttons only open the question.
        const QString editor = body(m_admin->get(QStringLiteral("/schedule?edit=8%3A00%3A00")));
        // Delete buttons are GET forms that lead to a question page; a POST form straight to
        // delete would remove without asking.
        QVERIFY(editor.contains(QStringLiteral("<form method=\"get\" action=\"/schedule/delete\"")));
        QVERIFY(!editor.contains(QStringLiteral("method=\"post\" action=\"/schedule/delete\"")));
        const QString users = body(m_admin->get(QStringLiteral("/users")));
        QVERIFY(users.contains(QStringLiteral("<form method=\"get\" action=\"/users/delete\"")));
        QVERIFY(!users.contains(QStringLiteral("method=\"post\" action=\"/users/delete\"")));

        auto ask = m_admin->get(QStringLiteral("/schedule/delete?key=8%3A00%3A00"));
        QVERIFY(ask);
        QCOMPARE(ask->status, 200);
        QVERIFY(body(ask).contains(QStringLiteral("确定要删除该时间段播放任务么？")));
        QVERIFY(body(ask).contains(QStringLiteral("track-1.wav")));
        // Asking changes nothing: the entry stays stored until the question's own form is posted.
        QVERIFY(ini::readSection(file(), QStringLiteral("Time")).contains(QStringLiteral("8:00:00")));
        // formFields picks the question page's form, so the post carries whatever that form holds,
        // the key and form token among them.
        auto yes = m_admin->http->Post("/schedule/delete", m_admin->headers(),
                                       formFields(body(ask), QStringLiteral("action=\"/schedule/delete\"")));
        QCOMPARE(yes->status, 303);
        QVERIFY(ini::readSection(file(), QStringLiteral("Time")).isEmpty());

        auto askUser = m_admin->get(QStringLiteral("/users/delete?name=clerk"));
        QCOMPARE(askUser->status, 200);
        QVERIFY(body(askUser).contains(QStringLiteral("确定要删除么？")));
        QVERIFY(UserAccounts(m_console->folder).find(QStringLiteral("clerk")));
        auto yesUser = m_admin->http->Post("/users/delete", m_admin->headers(),
                                           formFields(body(askUser), QStringLiteral("action=\"/users/delete\"")));
        QCOMPARE(yesUser->status, 303);
        QVERIFY(!UserAccounts(m_console->folder).find(QStringLiteral("clerk")));

        // Asking about a key or name that is not stored answers 404 instead of showing a question.
        QCOMPARE(m_admin->get(QStringLiteral("/schedule/delete?key=9%3A00%3A00"))->status, 404);
        QCOMPARE(m_admin->get(QStringLiteral("/users/delete?name=nobody"))->status, 404);
    }

    void storedAndSentValuesShowAsText()
    {
        // A value in the data files is at most 2,047 bytes and an address 8,192: what comes in a
        // form's body or the journal is longer.
        const QString h = hostile(150);
        // Longer than a stored value may be, so it only goes where no file limit applies: the
        // journal line and the history page.
        const QString sentText = hostile(2000);
        // The hostile text sits in the key, the track path, the parameters, a holiday, a setting
        // and an account name, so every page that shows stored data receives it.
        const QString key = QStringLiteral("9:00:00") + h;
        ini::writeEncryptedString(file(), QStringLiteral("Music"), QStringLiteral("9") + h,
                                  m_console->dir.filePath(h + QStringLiteral(".wav")));
        storeEntry(key, QStringLiteral("1,0,9") + h, h + QStringLiteral(",1,1,3,") + h + u',');
        QVERIFY(ini::writeString(m_console->folder.config(), QStringLiteral("Holiday"), QStringLiteral("1-1") + h, h));
        QVERIFY(ini::writeString(m_console->folder.config(), QStringLiteral("base"), QStringLiteral("GuanjiHintFengzhong"), h));
        putUser(m_console->folder, h, QStringLiteral("pw"), QStringLiteral("2"), QStringLiteral("1111"));
        journal::Record line{QDateTime::currentDateTime(), journal::event::kFailed, sentText, std::nullopt,
                             {m_console->dir.filePath(sentText)}, sentText};
        // The journal is written directly with one failed record whose key, path and note all hold
        // the long text.
        QVERIFY(writeFileBytes(journal::journalPath(m_console->folder), (journal::formatLine(line) + u'\n').toUtf8()));
        const QByteArray k = QUrl::toPercentEncoding(key);
        const QByteArray n = QUrl::toPercentEncoding(h);
        // The trailing newline gives the history filters a value they cannot read, which they echo
        // back.
        const QString sent = QString::fromLatin1(QUrl::toPercentEncoding(h + u'\n'));
        for (const QString& path :
             {QStringLiteral("/"), QStringLiteral("/history?since=") + sent, QStringLiteral("/history?late-ms=") + sent,
              QStringLiteral("/schedule"), QStringLiteral("/schedule?edit=") + k, QStringLiteral("/schedule/delete?key=") + k,
              QStringLiteral("/library"), QStringLiteral("/settings"), QStringLiteral("/users"),
              QStringLiteral("/users?edit=") + n, QStringLiteral("/users/delete?name=") + n}) {
            const QString html = body(m_admin->get(path));
            QVERIFY2(!html.contains(QStringLiteral("<script")), qPrintable(path));
            // Both quotes followed by a template tag can only show up if the quotes went out
            // unescaped.
            QVERIFY2(!html.contains(QStringLiteral("\"'{{")), qPrintable(path));
            // web::escape gives the exact form each page has to contain, so the value is shown
            // escaped, not dropped.
            QVERIFY2(html.contains(web::escape(h)), qPrintable(path));
        }
        QVERIFY(body(m_admin->get(QStringLiteral("/history"))).contains(web::escape(sentText)));
        // Sent back in a refused form and in a list the editor changed (a form's body is at most
        // 8 KB: the long text is ASCII there).
        QString longForm = h.left(h.indexOf(u'&') + 1);
        // longForm keeps only the ASCII prefix up to and including the ampersand, then 2,000
        // letters cycling a to z, one byte each, so the whole body stays under the 8 KB form
        // limit.
        for (int i = 0; i < 2000; ++i)
            longForm += QChar(u'a' + i % 26);
        for (const char* path : {"/schedule/save", "/schedule/edit"}) {
            const std::string v = h.toStdString();
            // Every other field carries the hostile text, so the answer echoes each of them back.
            auto r = m_admin->post(QLatin1String(path), {{"time", longForm.toStdString()}, {"repeat", v}, {"date", v},
                                                         {"orig", v}, {"list", v}, {"kind", "3"}});
            QVERIFY(r);
            QVERIFY2(!body(r).contains(QStringLiteral("<script")), path);
            // The time is echoed in full, escaped, inside its value attribute.
            QVERIFY2(body(r).contains(QStringLiteral("name=\"time\" id=\"time\" value=\"") + web::escape(longForm) + u'"'),
                     path);
            QVERIFY2(body(r).contains(QStringLiteral("name=\"list\" value=\"") + web::escape(h) + u'"'), path);
        }
    }

    void pagesShowWhatTheRightsOpen_data()
    {
        QTest::addColumn<QString>("rights");
        QTest::addColumn<bool>("seesSchedule");
        QTest::addColumn<bool>("seesAccounts");
        // Rights are four characters; the rows open nothing, only the schedule (the first
        // character) or only the accounts (the fourth).
        QTest::newRow("none") << "0000" << false << false;
        QTest::newRow("schedule") << "1000" << true << false;
        QTest::newRow("users") << "0001" << false << true;
    }
    void pagesShowWhatTheRightsOpen()
    {
        QFETCH(QString, rights);
        QFETCH(bool, seesSchedule);
        QFETCH(bool, seesAccounts);
        const QDateTime now = QDateTime::currentDateTime();
        const QTime next = now.time().addSecs(3600);
        // An hour ahead of a time after 23:00 wraps to the morning and is no longer today, so the
        // check is skipped.
        if (next < now.time())
            QSKIP("too close to midnight for this check");
        // H:mm:ss without a leading zero, the form stored keys take and the today page shows.
        const QString key = next.toString(QStringLiteral("H:mm:ss"));
        // Track 1 is track-1.wav in the library, shown only with the schedule right.
        storeEntry(key, QStringLiteral("1,0,1"));
        // Today's journal: a bell that rang, a change made on the console, the ringer starting.
        journal::Record bell{now.addSecs(-60), journal::event::kStart, QStringLiteral("5:43:21"), 3,
                             {m_console->dir.filePath(QStringLiteral("rang-track.wav"))}, QString()};
        journal::Record change{now.addSecs(-30), QStringLiteral("web-change"), QString(), std::nullopt, {},
                               QStringLiteral("secretary: login from 10.1.2.3")};
        journal::Record start{now.addSecs(-90), journal::event::kProgramStart, QString(), std::nullopt, {}, QString()};
        // Written in time order: the ringer's start 90 seconds ago, the bell 60 seconds ago, a
        // console change 30 seconds ago.
        QVERIFY(writeFileBytes(journal::journalPath(m_console->folder),
                               (journal::formatLine(start) + u'\n' + journal::formatLine(bell) + u'\n' +
                                journal::formatLine(change) + u'\n').toUtf8()));
        putUser(m_console->folder, QStringLiteral("reader"), QStringLiteral("pw-r"), QStringLiteral("2"), rights);
        Browser reader(m_console->port());
        QCOMPARE(reader.login(QStringLiteral("reader"), QStringLiteral("pw-r")), 303);

        const QString today = body(reader.get(QStringLiteral("/")));
        // The next bell's time for everyone; its entry's track and what rang only with the right.
        QVERIFY2(today.contains(QStringLiteral("下一次：今天 ") + key), qPrintable(today));
        // The next bell's track and what rang are schedule details, while the time of the next
        // bell is shown to every account.
        QCOMPARE(today.contains(QStringLiteral("track-1.wav")), seesSchedule);
        QCOMPARE(today.contains(QStringLiteral("rang-track.wav")), seesSchedule);
        QCOMPARE(today.contains(QStringLiteral("5:43:21")), seesSchedule);

        auto history = reader.get(QStringLiteral("/history"));
        QCOMPARE(history->status, 200);
        const QString lines = body(history);
        // The ringer's start shows in the history whatever the rights.
        QVERIFY(lines.contains(journal::event::kProgramStart));
        QCOMPARE(lines.contains(QStringLiteral("5:43:21")), seesSchedule);
        QCOMPARE(lines.contains(QStringLiteral("rang-track.wav")), seesSchedule);
        QCOMPARE(lines.contains(QStringLiteral("secretary")), seesAccounts);
        QCOMPARE(lines.contains(QStringLiteral("10.1.2.3")), seesAccounts);
        // The reader's own login, if it is journaled, may only appear with the accounts right.
        QVERIFY(!lines.contains(QStringLiteral("reader: login")) || seesAccounts);
    }
};

QTEST_GUILESS_MAIN(TstWebEditor)
#include "tst_web_editor.moc"
