// What the console's pages show and change: hostile names shown as text, uploads checked and
// kept inside media/, the schedule editor's checks and messages, the journal of changes, the
// users; and the companion's `user add` and `serve` refusal.
#include "WebFixture.h"

#include "health/core/Pause.h"
#include "journal/core/History.h"
#include "journal/core/Journal.h"
#include "journal/core/JournalRecord.h"
#include "tests/support/Files.h"
#include "library/core/Library.h"
#include "runtime/core/BellRuntime.h"
#include "runtime/core/TestRingLink.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeMediaDevice.h"
#include "web/server/Upload.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtEndian>

#include <future>

using namespace lq;
using namespace lq::test;

namespace {

// A short mono 16-bit PCM .wav tone: audio any GStreamer installation decodes.
QByteArray wavBytes()
{
    // 1600 samples at 8000 a second last 0.2 seconds; at 2 bytes a sample they make 3,200 bytes of
    // PCM.
    const int rate = 8000, samples = 1600;
    QByteArray pcm(samples * 2, '\0');
    for (int i = 0; i < samples; ++i)
        qToLittleEndian<qint16>(qint16((i % 20 < 10) ? 8000 : -8000), pcm.data() + 2 * i);
    QByteArray h;
    // Both helpers append little-endian fields to the header, as RIFF requires.
    auto u32 = [&](quint32 v) { char b[4]; qToLittleEndian(v, b); h.append(b, 4); };
    auto u16 = [&](quint16 v) { char b[2]; qToLittleEndian(v, b); h.append(b, 2); };
    // RIFF size is 36 plus the data, the 44-byte header less its first 8; then a 16-byte fmt
    // chunk: format 1 (PCM), 1 channel, the rate, bytes a second as rate × 2 for mono 16-bit,
    // block align 2 and 16 bits.
    h += "RIFF"; u32(36 + pcm.size()); h += "WAVEfmt "; u32(16); u16(1); u16(1); u32(rate); u32(rate * 2);
    u16(2); u16(16); h += "data"; u32(pcm.size());
    return h + pcm;
}

QStringList mediaFiles(const ProgramFolder& folder)
{
    // Hidden files are listed too, so a name kept with a leading dot would still be seen by the
    // checks.
    return QDir(web::mediaFolder(folder)).entryList(QDir::Files | QDir::Hidden);
}

} // namespace

class TstWebPages : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<Console> m_console;
    std::unique_ptr<Browser> m_admin;

    httplib::Result upload(const std::string& fileName, const std::string& content)
    {
        // The part is labelled audio/wav whatever it holds, so the server has to judge by content,
        // not by the type or the extension.
        httplib::MultipartFormDataItems items{{"form_token", m_admin->formToken.toStdString(), "", ""},
                                              {"file", content, fileName, "audio/wav"}};
        return m_admin->http->Post("/library/upload", m_admin->headers(), items);
    }

private slots:
    void init()
    {
        m_console = std::make_unique<Console>();
        putUser(m_console->folder, QStringLiteral("admin"), QStringLiteral("s3cret!"), QStringLiteral("1"), QString());
        QVERIFY(m_console->start());
        m_admin = std::make_unique<Browser>(m_console->port());
        QCOMPARE(m_admin->login(QStringLiteral("admin"), QStringLiteral("s3cret!")), 303);
    }
    void cleanup()
    {
        m_admin.reset();
        m_console.reset();
    }

    void hostileNamesShowAsText()
    {
        // A tag, both quote kinds and an ampersand inside a path.
        const QString hostile = QStringLiteral("/srv/<img src=x onerror=alert(1)>\"'&/a.mp3"); // missing: shown by its folder
        ini::writeEncryptedString(m_console->folder.timeMusicList(), QStringLiteral("Music"), QStringLiteral("1"), hostile);
        // An account name that is itself markup.
        putUser(m_console->folder, QStringLiteral("<b>x</b>"), QStringLiteral("pw"), QStringLiteral("2"), QString());
        ini::writeString(m_console->folder.timeMusicList(), QStringLiteral("Time"), QStringLiteral("8:00:00"),
                         QStringLiteral("1,0,1"));
        ini::writeString(m_console->folder.timeMusicList(), QStringLiteral("TimeParams"), QStringLiteral("8:00:00"),
                         QStringLiteral("1,1,1,0,,"));
        // Each page has to answer with content and contain neither raw tag.
        for (const QString& path : {QStringLiteral("/library"), QStringLiteral("/schedule"), QStringLiteral("/users"),
                                    QStringLiteral("/")}) {
            const QString html = body(m_admin->get(path));
            QVERIFY2(!html.isEmpty(), qPrintable(path));
            QVERIFY2(!html.contains(QStringLiteral("<img")), qPrintable(path));
            QVERIFY2(!html.contains(QStringLiteral("<b>x")), qPrintable(path));
        }
        // Each of the five characters comes out as its entity: <, >, ", ' and &.
        QVERIFY(body(m_admin->get(QStringLiteral("/library")))
                    .contains(QStringLiteral("&lt;img src=x onerror=alert(1)&gt;&quot;&#39;&amp;")));
        QVERIFY(body(m_admin->get(QStringLiteral("/schedule"))).contains(QStringLiteral("&lt;img src=x")));
        QVERIFY(body(m_admin->get(QStringLiteral("/users"))).contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt;")));
        // A query parameter is echoed escaped too.
        const QString echoed = body(m_admin->get(QStringLiteral("/history?since=%3Cscript%3E")));
        // The since filter is echoed in its field, so a query value is escaped as well.
        QVERIFY(echoed.contains(QStringLiteral("value=\"&lt;script&gt;\"")));
        QVERIFY(!echoed.contains(QStringLiteral("<script")));
    }

    void anUploadThatIsNotAudioIsNotKept()
    {
        // The .mp3 name is no help: text content is refused with 400.
        auto r = upload("notes.mp3", "this is text, not sound");
        QVERIFY(r);
        QCOMPARE(r->status, 400);
        QVERIFY(body(r).contains(QStringLiteral("不是可播放的音频文件")));
        // Nothing is left behind: no file in media and no library row.
        QVERIFY(mediaFiles(m_console->folder).isEmpty());
        QVERIFY(ini::readSection(m_console->folder.timeMusicList(), QStringLiteral("Music")).isEmpty());
    }

    void anAudioUploadIsStoredAndAdded()
    {
        // A valid WAV is stored in media under its own name, added as a library row and answered
        // with 303.
        auto r = upload("上课.wav", wavBytes().toStdString());
        QVERIFY(r);
        QCOMPARE(r->status, 303);
        QCOMPARE(mediaFiles(m_console->folder), QStringList{QStringLiteral("上课.wav")});
        Library library(m_console->folder);
        library.load();
        QCOMPARE(library.rows().size(), 1);
        QCOMPARE(library.rows().first().path, web::mediaFolder(m_console->folder) + QStringLiteral("/上课.wav"));
        // The row's status shows the file was checked and found playable.
        QCOMPARE(library.rows().first().status, QStringLiteral("正常"));
        // The same name again is kept beside it, not over it.
        QCOMPARE(upload("上课.wav", wavBytes().toStdString())->status, 303);
        // The second upload of the same name is stored as "上课 (2).wav", so the first is not
        // overwritten.
        QCOMPARE(mediaFiles(m_console->folder).size(), 2);
        QVERIFY(mediaFiles(m_console->folder).contains(QStringLiteral("上课 (2).wav")));
    }

    void hostileUploadNamesStayInMedia_data()
    {
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("stored");
        // Each name loses its path, leading dots, control characters and markup: ../../evil.wav
        // keeps only evil.wav.
        QTest::newRow("parent") << "../../evil.wav" << "evil.wav";
        QTest::newRow("backslashes") << "..\\..\\Windows\\evil.wav" << "evil.wav";
        QTest::newRow("absolute") << "/etc/cron.d/evil.wav" << "evil.wav";
        // The leading dot goes, so the stored file is not hidden.
        QTest::newRow("hidden") << ".bashrc.wav" << "bashrc.wav";
        QTest::newRow("control") << QStringLiteral("a\u0001b\tc.wav") << "abc.wav";
        QTest::newRow("markup") << "<b>x.wav" << "bx.wav";
    }
    void hostileUploadNamesStayInMedia()
    {
        QFETCH(QString, sent);
        QFETCH(QString, stored);
        // The sanitiser is checked on its own first, then through an upload, which has to store
        // exactly that one name.
        QCOMPARE(web::sanitiseUploadName(sent), stored);
        auto r = upload(sent.toStdString(), wavBytes().toStdString());
        QVERIFY(r);
        QCOMPARE(r->status, 303);
        QCOMPARE(mediaFiles(m_console->folder), QStringList{stored});
        // evil.wav must not land in the data folder above media, where the ../ parts would have
        // put it.
        QVERIFY(!QFileInfo::exists(m_console->dir.path() + QStringLiteral("/evil.wav")));
    }

    void unusableUploadNamesAreRefused_data()
    {
        QTest::addColumn<QString>("sent");
        // Names that clean down to nothing: only dots, a trailing slash with no file name, or
        // blanks around a dot.
        QTest::newRow("dots") << "..";
        QTest::newRow("slash") << "dir/";
        QTest::newRow("blanks") << "  . ";
    }
    void unusableUploadNamesAreRefused()
    {
        QFETCH(QString, sent);
        QVERIFY(web::sanitiseUploadName(sent).isEmpty());
        auto r = upload(sent.toStdString(), wavBytes().toStdString());
        QVERIFY(r);
        // An empty cleaned name refuses the upload with 400 and stores nothing, though the content
        // is valid audio.
        QCOMPARE(r->status, 400);
        QVERIFY(mediaFiles(m_console->folder).isEmpty());
    }

    void theEditorsChecksAndMessages_data()
    {
        QTest::addColumn<QString>("repeat");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("withTrack");
        QTest::addColumn<QString>("message");
        // Each row breaks one rule with everything else valid, and expects that rule's refusal
        // message.
        QTest::newRow("empty repeat") << "" << "0" << true << "循环次数不能为空";
        QTest::newRow("repeat 1a") << "1a" << "0" << true << "循环次数必须为数字";
        QTest::newRow("no track") << "1" << "0" << false << "歌曲铃声不能为空";
        // Kind 1 needs at least one week day and kind 2 at least one month day; neither row sends
        // any.
        QTest::newRow("weekly without day") << "1" << "1" << true << "请至少选择一个周工作日";
        QTest::newRow("monthly without day") << "1" << "2" << true << "请至少选择一个月工作日";
    }
    void theEditorsChecksAndMessages()
    {
        QFETCH(QString, repeat);
        QFETCH(QString, kind);
        QFETCH(bool, withTrack);
        QFETCH(QString, message);
        // Library row 1 exists, so a row that sends track 1 names a real row and only the tested
        // field is wrong.
        ini::writeEncryptedString(m_console->folder.timeMusicList(), QStringLiteral("Music"), QStringLiteral("1"),
                                  m_console->dir.path() + QStringLiteral("/a.wav"));
        httplib::Params p{{"time", "09:30:00"}, {"repeat", repeat.toStdString()}, {"kind", kind.toStdString()}};
        if (withTrack)
            p.emplace("track", "1");
        auto r = m_admin->post(QStringLiteral("/schedule/save"), p);
        QVERIFY(r);
        QCOMPARE(r->status, 400);
        QVERIFY(body(r).contains(message));
        // Every refusal answers 400 and leaves the Time section empty.
        QVERIFY(ini::readSection(m_console->folder.timeMusicList(), QStringLiteral("Time")).isEmpty());
    }

    void aSavedEntryIsStoredAndJournaled()
    {
        ini::writeEncryptedString(m_console->folder.timeMusicList(), QStringLiteral("Music"), QStringLiteral("1"),
                                  m_console->dir.path() + QStringLiteral("/a.wav"));
        // Repeat 2, kind 1 with week days 1 and 5, mode 2 and the exemption ticked.
        httplib::Params p{{"time", "09:30:05"}, {"repeat", "2"}, {"kind", "1"}, {"track", "1"},
                          {"week", "1"},        {"week", "5"},  {"mode", "2"}, {"exempt", "1"}};
        auto r = m_admin->post(QStringLiteral("/schedule/save"), p);
        QVERIFY(r);
        QCOMPARE(r->status, 303);
        const QString file = m_console->folder.timeMusicList();
        // The key is stored without its leading zero: 09:30:05 becomes 9:30:05; the Time value
        // ends with track 1.
        QCOMPARE(ini::readString(file, QStringLiteral("Time"), QStringLiteral("9:30:05"), {}), QStringLiteral("1,1,1"));
        // Days 1 and 5 become the mask 1000100, day n setting character n counted from 1; the
        // repeat 2 leads the value.
        QCOMPARE(ini::readString(file, QStringLiteral("TimeParams"), QStringLiteral("9:30:05"), {}),
                 QStringLiteral("2,1,2,1,1000100,"));
        // The list's columns as the window's: … play-day kind, its parameter, the exemption.
        QVERIFY(body(m_admin->get(QStringLiteral("/schedule")))
                    .contains(QStringLiteral("<td>2</td><td>音频文件</td><td>随机</td><td>每周</td><td>周一周五</td><td>是</td>")));
        // Disabled, then changed: the change keeps it disabled.
        QCOMPARE(m_admin->post(QStringLiteral("/schedule/toggle"), {{"key", "9:30:05"}, {"on", "0"}})->status, 303);
        // orig names the stored key being edited; with it the save replaces that entry, and the
        // toggle's 0 in the first field is kept, as 0,1,1 shows.
        p.emplace("orig", "9:30:05");
        QCOMPARE(m_admin->post(QStringLiteral("/schedule/save"), p)->status, 303);
        QCOMPARE(ini::readString(file, QStringLiteral("Time"), QStringLiteral("9:30:05"), {}), QStringLiteral("0,1,1"));
        // A direct post to delete removes the key from both Time and TimeParams.
        QCOMPARE(m_admin->post(QStringLiteral("/schedule/delete"), {{"key", "9:30:05"}})->status, 303);
        QVERIFY(ini::readSection(file, QStringLiteral("Time")).isEmpty());
        QVERIFY(ini::readSection(file, QStringLiteral("TimeParams")).isEmpty());
        m_console->server->stop(); // flushes the journal
        QStringList notes;
        for (const journal::Record& rec : journal::readJournal(journal::journalPath(m_console->folder), 5))
            if (rec.event == u"web-change" && rec.key == u"9:30:05")
                notes << rec.note;
        // Four changes on this key: the save, the toggle, the second save and the delete, each
        // under the admin's name.
        QCOMPARE(notes.size(), 4);
        for (const QString& n : notes)
            QVERIFY2(n.startsWith(QStringLiteral("admin: ")), qPrintable(n));
    }

    // The journal of changes names what was stored: a moved entry's old and new time, and a
    // shutdown switched off without a time it did not store.
    void changesAreJournaledAsStored()
    {
        ini::writeEncryptedString(m_console->folder.timeMusicList(), QStringLiteral("Music"), QStringLiteral("1"),
                                  m_console->dir.path() + QStringLiteral("/a.wav"));
        const httplib::Params p{{"time", "09:30:05"}, {"repeat", "1"}, {"kind", "0"}, {"track", "1"}};
        // The first save stores 9:30:05; the second, with orig, moves it to 9:31:00, so only the
        // new key remains.
        QCOMPARE(m_admin->post(QStringLiteral("/schedule/save"), p)->status, 303);
        QCOMPARE(m_admin->post(QStringLiteral("/schedule/save"),
                               {{"orig", "9:30:05"}, {"time", "09:31:00"}, {"repeat", "1"}, {"kind", "0"}, {"track", "1"}})
                     ->status,
                 303);
        QCOMPARE(ini::readSection(m_console->folder.timeMusicList(), QStringLiteral("Time")), QStringList{"9:31:00"});
        // Posting without on switches shutdown off; the 22:00:00 sent is not stored, so the note
        // does not name it.
        QCOMPARE(m_admin->post(QStringLiteral("/settings/shutdown"), {{"time", "22:00:00"}, {"hint", "1"}, {"lead", "5"}})
                     ->status,
                 303);
        m_console->server->stop(); // flushes the journal
        QStringList notes;
        for (const journal::Record& rec : journal::readJournal(journal::journalPath(m_console->folder), 5))
            if (rec.event == u"web-change")
                notes << rec.note;
        QVERIFY2(notes.size() >= 3, qPrintable(notes.join(u'\n')));
        // The move note names the old key, then the new one.
        QVERIFY2(notes.at(notes.size() - 2).startsWith(QStringLiteral("admin: schedule move 9:30:05 to 9:31:00 ")),
                 qPrintable(notes.join(u'\n')));
        // The last note says only what changed: shutdown and its countdown off.
        QCOMPARE(notes.last(), QStringLiteral("admin: shutdown off countdown off"));
    }

    // The console takes a holiday's month-days by the same rule as every other writer.
    void holidayDaysByTheOneRule_data()
    {
        QTest::addColumn<QString>("begin");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("stored"); // empty: refused
        // Stored as begin=end month-day lines; 2-29 is kept, as some years have it.
        QTest::newRow("plain") << "5-1" << "5-3" << "5-1=5-3";
        QTest::newRow("29 February") << "2-29" << "3-1" << "2-29=3-1";
        // A full date loses its year and its leading zeros: 2024-10-01 becomes 10-1.
        QTest::newRow("a date field") << "2024-10-01" << "2024-10-07" << "10-1=10-7";
        // 31 April and 30 February exist in no year; signs and months 0 or 13 are refused as well.
        QTest::newRow("31 April") << "4-31" << "5-3" << "";
        QTest::newRow("30 February") << "2-1" << "2-30" << "";
        QTest::newRow("a sign") << "+5" << "5-3" << "";
        QTest::newRow("a signed month") << "+5-1" << "5-3" << "";
        QTest::newRow("month 0") << "0-1" << "5-3" << "";
        QTest::newRow("month 13") << "13-1" << "5-3" << "";
    }
    void holidayDaysByTheOneRule()
    {
        QFETCH(QString, begin);
        QFETCH(QString, end);
        QFETCH(QString, stored);
        auto r = m_admin->post(QStringLiteral("/settings/holiday/save"),
                               {{"begin", begin.toStdString()}, {"end", end.toStdString()}});
        QVERIFY(r);
        // An empty expected line means refused: a 400 and no Holiday line; otherwise a 303 and
        // exactly one line.
        QCOMPARE(r->status, stored.isEmpty() ? 400 : 303);
        const QStringList expected = stored.isEmpty() ? QStringList{} : QStringList{stored};
        QCOMPARE(ini::readSectionValues(m_console->folder.config(), QStringLiteral("Holiday")).lines(), expected);
    }

    void aLongScheduleIsShownAPageAtATime()
    {
        ini::Batch batch(m_console->folder.timeMusicList());
        // 450 keys one minute apart from 0:00:00: the hour is i / 60 and the minute is
        // zero-padded, so i = 449 gives 7:29:00.
        for (int i = 0; i < 450; ++i) {
            const QString key = QStringLiteral("%1:%2:00").arg(i / 60).arg(i % 60, 2, 10, QChar(u'0'));
            batch.write(QStringLiteral("Time"), key, QStringLiteral("1,0,1"));
            batch.write(QStringLiteral("TimeParams"), key, QStringLiteral("1,1,1,0,,"));
        }
        // One batch commit writes all 900 values together.
        QVERIFY(batch.commit());
        const QString first = body(m_admin->get(QStringLiteral("/schedule")));
        QVERIFY(first.contains(QStringLiteral(">0:00:00<")));
        // Pages hold 200 entries: the 200th, i = 199, is 3:19:00, and the 201st, 3:20:00, starts
        // page 2; 450 entries make 3 pages.
        QVERIFY(first.contains(QStringLiteral(">3:19:00<"))); // the 200th
        QVERIFY(!first.contains(QStringLiteral(">3:20:00<")));
        QVERIFY(first.contains(QStringLiteral("第 1 / 3 页（共 450 条）")));
        const QString last = body(m_admin->get(QStringLiteral("/schedule?page=3")));
        // Page 3 holds i = 400 to 449, from 6:40:00 to 7:29:00.
        QVERIFY(last.contains(QStringLiteral(">7:29:00<")));
        QVERIFY(!last.contains(QStringLiteral(">3:19:00<")));
    }

    void theTodayPageFollowsAChange()
    {
        ini::writeEncryptedString(m_console->folder.timeMusicList(), QStringLiteral("Music"), QStringLiteral("1"),
                                  m_console->dir.path() + QStringLiteral("/late.wav"));
        const QTime later = QTime::currentTime().addSecs(2 * 3600);
        const QTime sooner = QTime::currentTime().addSecs(3600);
        // If either addition wraps past midnight, the two times are not both later today, so the
        // check is skipped.
        if (sooner < QTime::currentTime() || later < sooner)
            QSKIP("too close to midnight for this check");
        // Sends the time zero-padded; the today page shows it as H:mm:ss.
        auto save = [&](const QTime& t) {
            return m_admin->post(QStringLiteral("/schedule/save"),
                                 {{"time", t.toString(QStringLiteral("HH:mm:ss")).toStdString()}, {"repeat", "1"},
                                  {"kind", "0"}, {"track", "1"}})->status;
        };
        QCOMPARE(save(later), 303);
        QVERIFY(body(m_admin->get(QStringLiteral("/"))).contains(QStringLiteral("下一次：今天 ") + later.toString(QStringLiteral("H:mm:ss"))));
        // Saving an earlier entry after the first makes it the next bell, so the today page reads
        // the schedule as changed, not as it was when the server started.
        QCOMPARE(save(sooner), 303);
        QVERIFY(body(m_admin->get(QStringLiteral("/"))).contains(QStringLiteral("下一次：今天 ") + sooner.toString(QStringLiteral("H:mm:ss"))));
    }

    void aTestRingIsPlayedByTheRunningRinger()
    {
        // As `serve` asks: the ringer of the data folder, never a player of its own.
        const ProgramFolder folder = m_console->folder;
        // The console asks the ringer through askTestRing with the data folder copied into the
        // lambda; it never plays a file itself.
        m_console->server->setTestRinger(
            [folder](const QString& key, const QString& timetable, const QString&) {
                return askTestRing(folder, key, timetable);
            });
        const QString wav = m_console->dir.filePath(QStringLiteral("tone.wav"));
        QVERIFY(writeFileBytes(wav, wavBytes()));
        ini::writeEncryptedString(m_console->folder.timeMusicList(), QStringLiteral("Music"), QStringLiteral("1"), wav);
        // First field 0 switches the entry off, which a test ring ignores.
        ini::writeString(m_console->folder.timeMusicList(), QStringLiteral("Time"), QStringLiteral("6:00:00"),
                         QStringLiteral("0,0,1")); // switched off: a test ring plays it all the same
        ini::writeString(m_console->folder.timeMusicList(), QStringLiteral("TimeParams"), QStringLiteral("6:00:00"),
                         QStringLiteral("1,1,1,0,,"));
        auto post = [this](const char* key) {
            // The blocking post runs on another thread because the ringer's answer needs this
            // thread's event loop; -1 means no response came.
            auto answer = std::async(std::launch::async, [this, key] {
                auto r = m_admin->post(QStringLiteral("/schedule/ring"), {{"key", key}});
                return r ? std::make_pair(r->status, QString::fromStdString(r->body)) : std::make_pair(-1, QString());
            });
            // The ringer answers from this thread's event loop.
            if (!QTest::qWaitFor([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 15000))
                return std::make_pair(-2, QString());
            // Reached once the post has returned; a wait of more than 15 seconds returns -2
            // instead.
            return answer.get();
        };
        auto events = [this] {
            // Lists events for the test key as the event name plus the note's text up to its first
            // colon, the account name in console notes.
            QStringList e;
            for (const journal::Record& r : journal::readJournal(journal::journalPath(m_console->folder), 5))
                if (r.key == u"6:00:00")
                    e << r.event + u' ' + r.note.section(u':', 0, 0);
            return e;
        };
        // No ringer runs: the console says so and plays nothing itself.
        const auto none = post("6:00:00");
        // With no ringer listening the answer is 409 with the no-ringer message, and nothing is
        // journaled for the key.
        QCOMPARE(none.first, 409);
        QVERIFY(none.second.contains(testring::noRinger()));
        QVERIFY(events().isEmpty());

        // A fake clock and device let the ringer run without sound; the device records what it was
        // asked to play.
        test::FakeClock clock(QDateTime::currentDateTime());
        test::FakeMediaDevice device;
        // Gives the fake device a length for the WAV to report.
        device.lengths.insert(wav, 200);
        BellRuntime ringer(m_console->folder, clock, device, QStringLiteral("ringer"));
        ringer.loadData();
        QString why;
        // The ringer starts listening for test rings; why receives the reason if it cannot.
        QVERIFY2(ringer.listenForTestRings(&why), qPrintable(why));
        // A key with no stored entry is refused with 409 even with the ringer running.
        QCOMPARE(post("7:00:00").first, 409);
        QCOMPARE(post("6:00:00").first, 303);
        // Exactly the entry's one file was played, by the ringer's device.
        QCOMPARE(device.played, QStringList{wav});
        // The ringer's journal is flushed so its test-start record can be read; the console's
        // web-change record comes from its own journal, hence the waits.
        QVERIFY(ringer.journal().flush());
        QTRY_VERIFY_WITH_TIMEOUT(events().contains(QStringLiteral("test-start ")), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(events().contains(QStringLiteral("web-change admin")), 15000);
    }

    void shutdownIsStoredAsTheWindowStoresIt()
    {
        const QString config = m_console->folder.config();
        auto base = [&](const char* key) { return ini::readString(config, QStringLiteral("base"), QLatin1String(key), QStringLiteral("<none>")); };
        // Switching on stores the flag, the time, the hint and the lead under the base section's
        // keys.
        QCOMPARE(m_admin->post(QStringLiteral("/settings/shutdown"),
                               {{"on", "1"}, {"time", "21:30:05"}, {"hint", "1"}, {"lead", "5"}})->status, 303);
        QCOMPARE(base("Shotdown"), QStringLiteral("1"));
        QCOMPARE(base("ShotdownTime"), QStringLiteral("21:30:05"));
        QCOMPARE(base("ShotdownHint"), QStringLiteral("1"));
        QCOMPARE(base("GuanjiHintFengzhong"), QStringLiteral("5"));
        // With the hint on, the settings page shows the countdown text.
        QVERIFY(body(m_admin->get(QStringLiteral("/settings"))).contains(QStringLiteral("离关闭计算机还有")));
        // Switched off: the countdown goes off with it; the time stays as it was.
        QCOMPARE(m_admin->post(QStringLiteral("/settings/shutdown"), {{"time", "22:00:00"}, {"hint", "1"}})->status, 303);
        // Without an on field shutdown is switched off, the hint goes off with it, and the
        // 22:00:00 sent is not stored.
        QCOMPARE(base("Shotdown"), QStringLiteral("0"));
        QCOMPARE(base("ShotdownHint"), QStringLiteral("0"));
        QCOMPARE(base("ShotdownTime"), QStringLiteral("21:30:05"));
        // 25:00 is no time of day: refused with 400, and the flag stays 0.
        QCOMPARE(m_admin->post(QStringLiteral("/settings/shutdown"), {{"on", "1"}, {"time", "25:00"}})->status, 400);
        QCOMPARE(base("Shotdown"), QStringLiteral("0"));
    }

    void pauseIsStoredShownAndResumed()
    {
        const QString config = m_console->folder.config();
        const QDateTime until = QDateTime::currentDateTime().addDays(1);
        // A moment a day ahead, written in the text form that parseMoment reads back.
        const QString untilText = health::formatMoment(until);
        // A moment that has passed and one that is no moment change nothing.
        QCOMPARE(m_admin->post(QStringLiteral("/pause"), {{"until", "2001-01-01 8:00:00"}})->status, 400);
        // 2001 has passed and "tomorrow" does not parse; both are refused with 400 and no pause is
        // stored.
        QCOMPARE(m_admin->post(QStringLiteral("/pause"), {{"until", "tomorrow"}})->status, 400);
        QVERIFY(!health::readPause(config).paused);
        QCOMPARE(m_admin->post(QStringLiteral("/pause"), {{"until", untilText.toStdString()}})->status, 303);
        // Compared as text, so the stored moment has to equal the parsed form of what was sent.
        QCOMPARE(health::readPause(config).until.toString(), health::parseMoment(untilText).toString());
        const QString today = body(m_admin->get(QStringLiteral("/")));
        // The today page shows when the pause ends and a button to resume.
        QVERIFY2(today.contains(QStringLiteral("已暂停至 ") + untilText), qPrintable(today));
        QVERIFY(today.contains(QStringLiteral("恢复响铃")));
        // Resume clears the pause, and the today page no longer mentions one.
        QCOMPARE(m_admin->post(QStringLiteral("/resume"), {})->status, 303);
        QVERIFY(!health::readPause(config).paused);
        QVERIFY(!body(m_admin->get(QStringLiteral("/"))).contains(QStringLiteral("已暂停")));
    }

    void usersAreAddedChangedAndDeleted()
    {
        // The name is trimmed to clerk; rights 1 and 3 become 1010, right n setting character n
        // counted from 1.
        auto add = m_admin->post(QStringLiteral("/users/save"), {{"name", " clerk "}, {"password", "pw-1"},
                                                                 {"group", "2"}, {"right", "1"}, {"right", "3"}});
        QVERIFY(add);
        QCOMPARE(add->status, 303);
        auto record = UserAccounts(m_console->folder).find(QStringLiteral("clerk"));
        QVERIFY(record);
        QCOMPARE(record->rights.left(4), QStringLiteral("1010"));
        QCOMPARE(record->groupNumber, QStringLiteral("2"));
        // The password is stored as a hash, not as it was sent.
        QVERIFY(password::isHash(record->storedPassword));
        // CLERK matches clerk whatever the case, so it is refused with 400 and the message.
        auto again = m_admin->post(QStringLiteral("/users/save"), {{"name", "CLERK"}, {"password", "x"}, {"group", "2"}});
        QCOMPARE(again->status, 400);
        QVERIFY(body(again).contains(QStringLiteral("该用户名已存在，请重新填写")));
        // A change with an empty password keeps the password.
        QCOMPARE(m_admin->post(QStringLiteral("/users/save"),
                               {{"name", "clerk"}, {"source", "clerk"}, {"group", "2"}, {"right", "2"}})->status, 303);
        // The change stored right 2 alone, as 0100; source names the account being changed.
        record = UserAccounts(m_console->folder).find(QStringLiteral("clerk"));
        QCOMPARE(record->rights.left(4), QStringLiteral("0100"));
        Browser clerk(m_console->port());
        // pw-1 still logs in, so the change's empty password left the password as it was.
        QCOMPARE(clerk.login(QStringLiteral("clerk"), QStringLiteral("pw-1")), 303);
        // Without the fourth right clerk cannot open the users page.
        QCOMPARE(clerk.get(QStringLiteral("/users"))->status, 403);
        QCOMPARE(m_admin->post(QStringLiteral("/users/delete"), {{"name", "clerk"}})->status, 303);
        QVERIFY(!UserAccounts(m_console->folder).find(QStringLiteral("clerk")));
        // Once the account is deleted its session no longer opens pages: the request is
        // redirected.
        QCOMPARE(clerk.get(QStringLiteral("/"))->status, 303);
    }

#ifdef LINGQUANCTL_PATH
    void userAddReadsThePasswordFromStandardInput()
    {
        QProcess p;
        // The companion is pointed at the data folder; --admin puts boss in group 1.
        p.start(QStringLiteral(LINGQUANCTL_PATH),
                {QStringLiteral("--dir"), m_console->dir.path(), QStringLiteral("user"), QStringLiteral("add"),
                 QStringLiteral("boss"), QStringLiteral("--admin")});
        QVERIFY(p.waitForStarted(10000));
        // The password comes from standard input as one line; closing the channel ends the input.
        p.write("pw boss\n");
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        const auto record = UserAccounts(m_console->folder).find(QStringLiteral("boss"));
        QVERIFY(record);
        QCOMPARE(record->groupNumber, QStringLiteral("1"));
        QVERIFY(password::isHash(record->storedPassword));
        // The stored hash verifies the password, space included.
        QVERIFY(password::verify(record->storedPassword, QStringLiteral("pw boss")));
        // No password, no account.
        QProcess empty;
        // No --admin here, and nothing is written to standard input.
        empty.start(QStringLiteral(LINGQUANCTL_PATH), {QStringLiteral("--dir"), m_console->dir.path(),
                                                       QStringLiteral("user"), QStringLiteral("add"), QStringLiteral("x")});
        QVERIFY(empty.waitForStarted(10000));
        empty.closeWriteChannel();
        QVERIFY(empty.waitForFinished(30000));
        // Exit code 1, and no account named x is stored.
        QCOMPARE(empty.exitCode(), 1);
        QVERIFY(!UserAccounts(m_console->folder).exists(QStringLiteral("x")));
    }

    void serveRefusesPlainHttpBeyondLoopback()
    {
        QProcess p;
        // Asks to listen on every address over plain HTTP; the process refuses with exit code 1
        // and names TLS on standard error.
        p.start(QStringLiteral(LINGQUANCTL_PATH), {QStringLiteral("--dir"), m_console->dir.path(), QStringLiteral("serve"),
                                                   QStringLiteral("--listen"), QStringLiteral("0.0.0.0:18642")});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 1);
        QVERIFY(p.readAllStandardError().contains("TLS"));
    }
#endif
};

QTEST_GUILESS_MAIN(TstWebPages)
#include "tst_web_pages.moc"
