// The audio library: the list with each entry's status, uploads into media/, removals.
#include "web/pages/Pages.h"

#include "library/core/Library.h"
#include "platform/core/Error.h"
#include "storage/ini/IniStore.h"
#include "web/server/Upload.h"

#include <httplib.h>

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <vector>

namespace lq::web {

namespace {

// Maps the value of the "done" query argument to the notice shown after a redirect. An absent or
// unknown value makes value() return an empty string, so render shows no notice.
const QHash<QString, QString>& doneTexts()
{
    static const QHash<QString, QString> t{{QStringLiteral("uploaded"), QStringLiteral("已上传。")},
                                           {QStringLiteral("removed"), QStringLiteral("已删除。")},
                                           {QStringLiteral("pruned"), QStringLiteral("已清空异常文件。")}};
    return t;
}

// A status of 200 shows the message as a success notice, and any other status shows it as a
// failure. The rows come from a Library object loaded for this request alone.
void render(Ctx& c, int status, const QString& message)
{
    View view;
    if (!message.isEmpty())
        view.set("notice", noticeView(message, status == 200));
    Library library(c.s.folder);
    {
        // The shared lock covers only load(). The rows are read afterwards from this local Library
        // object, with the lock already released.
        std::shared_lock lock(*c.s.data);
        library.load();
    }
    View rows = list();
    for (const Library::Row& r : library.rows()) {
        View row;
        // A row that is not normal is flagged as missing, so the template can mark it.
        row.set("missing", !r.normal());
        row.set("number", text(r.number));
        row.set("name", text(r.name));
        row.set("status", text(r.status));
        row.set("type", text(r.type));
        rows.push_back(row);
    }
    view.set("rows", rows);
    // Integer division rounds down to whole MiB. For example, 10485760 bytes shows as 10, and 1.5
    // MiB shows as 1.
    view.set("maxMb", number(c.s.options.maxUploadBytes / (1024 * 1024)));
    c.page(status, QStringLiteral("音频库"), QStringLiteral("library"), view);
}

} // namespace

void libraryPage(Ctx& c)
{
    render(c, 200, doneTexts().value(c.arg(QStringLiteral("done"))));
}

void libraryUpload(Ctx& c)
{
    // Files are read only from c.req.files, so any other kind of post is refused before the media
    // folder is touched.
    if (!c.req.is_multipart_form_data())
        return c.refuse(400, QStringLiteral("请用上传表单。"));
    const QString media = mediaFolder(c.s.folder);
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(media))
        return c.refuse(503, QStringLiteral("无法建立文件夹 %1。").arg(media));
    // Each file is first kept under a name of our own and checked; only playable audio is
    // given its (cleaned) name and added.
    struct Checked
    {
        std::unique_ptr<QTemporaryFile> file;
        QString name;
    };
    std::vector<Checked> accepted;
    // Every part named "file" is taken, so one form can send several files.
    const auto range = c.req.files.equal_range("file");
    for (auto it = range.first; it != range.second; ++it) {
        const httplib::MultipartFormData& part = it->second;
        // A part with neither a name nor content is skipped rather than refused.
        if (part.filename.empty() && part.content.empty())
            continue;
        const QString sent = QString::fromStdString(part.filename);
        const QString name = sanitiseUploadName(sent);
        // One bad name refuses the whole upload. The temporary files already checked are held in
        // `accepted`, and QTemporaryFile's default auto-removal deletes them when it goes out of
        // scope.
        if (name.isEmpty())
            return c.refuse(400, QStringLiteral("文件名不可用：%1").arg(sent));
        // Qt replaces XXXXXX with a unique suffix. Keeping the temporary file inside the media
        // folder means the later rename stays within one directory.
        auto tmp = std::make_unique<QTemporaryFile>(media + QStringLiteral("/.upload-XXXXXX"));
        // A short write or a failed flush refuses the upload, so a partial file is never checked
        // or added.
        if (!tmp->open() || tmp->write(part.content.data(), qint64(part.content.size())) != qint64(part.content.size()) ||
            !tmp->flush())
            return c.refuse(503, QStringLiteral("无法保存上传的文件：%1").arg(tmp->errorString()));
        QString why;
        if (!isPlayableAudio(tmp->fileName(), &why))
            return c.refuse(400, QStringLiteral("不是可播放的音频文件：%1").arg(name));
        accepted.push_back({std::move(tmp), name});
    }
    // Reached when every part was empty.
    if (accepted.empty())
        return c.refuse(400, QStringLiteral("请选择要上传的文件。"));

    // The exclusive lock is taken only after all parts are written and checked, so that slow work
    // does not hold readers back.
    std::unique_lock lock(*c.s.data);
    QStringList paths;
    for (Checked& a : accepted) {
        // The target is chosen inside the lock and after each earlier rename, so each choice is
        // made with the files already moved in place.
        const QString target = freePath(media, a.name);
        a.file->close();
        // On failure, the files already renamed are removed, so no file stays in media/ without
        // being added. Files that were not renamed are still temporary and auto-remove.
        if (!QFile::rename(a.file->fileName(), target)) {
            for (const QString& p : paths)
                QFile::remove(p);
            return c.refuse(503, QStringLiteral("无法保存上传的文件：%1").arg(a.name));
        }
        // Auto-removal is turned off once the file has been renamed to its target.
        a.file->setAutoRemove(false);
        paths << target;
    }
    // The library is loaded only now, under the exclusive lock, so addFiles works on the current
    // list.
    Library library(c.s.folder);
    library.load();
    try {
        // addFiles reports failure by throwing Error. The copied files are then removed, and the
        // error's message is joined with lastError().
        library.addFiles(paths);
    } catch (const Error& e) {
        for (const QString& p : paths)
            QFile::remove(p);
        return c.refuse(503, e.message() + u' ' + library.lastError());
    }
    // One journal line is written for each stored path.
    for (const QString& p : paths)
        c.journal(QString(), QStringLiteral("library upload %1").arg(p));
    c.redirect(QStringLiteral("/library?done=uploaded"));
}

void libraryRemove(Ctx& c)
{
    // The number is checked against the Music section of the list file itself before anything is
    // removed.
    const QString number = c.arg(QStringLiteral("number"));
    std::unique_lock lock(*c.s.data);
    Library library(c.s.folder);
    library.load();
    if (!ini::readSection(c.s.folder.timeMusicList(), QStringLiteral("Music")).contains(number))
        return c.refuse(404, QStringLiteral("音频库中没有编号 %1。").arg(number));
    // The count in user.dat is a cache of the list: when it cannot be stored the removal
    // stands, and is reported with a warning.
    library.setCountFailureRaises(false);
    // A false return means the list could not be written, so nothing is journalled.
    if (!library.remove(number))
        return c.refuse(503, ini::writeFailureText(c.s.folder.timeMusicList()));
    c.journal(QString(), QStringLiteral("library remove %1").arg(number));
    // The lock is released first because render takes a shared lock on the same mutex. The page is
    // rendered directly so the warning can carry the count error.
    if (!library.countError().isEmpty())
        return lock.unlock(), render(c, 200, QStringLiteral("已删除。音频数量未能保存：%1").arg(library.countError()));
    c.redirect(QStringLiteral("/library?done=removed"));
}

void libraryPrune(Ctx& c)
{
    std::unique_lock lock(*c.s.data);
    Library library(c.s.folder);
    library.load();
    // The abnormal numbers are gathered before removal so that the journal can name them, for
    // example "library prune 3,7".
    QStringList missing;
    for (const Library::Row& r : library.rows())
        if (!r.normal())
            missing << r.number;
    library.setCountFailureRaises(false);
    // As in libraryRemove, a failure to store the count does not raise. It is reported after the
    // write.
    if (!library.removeAbnormal())
        return c.refuse(503, ini::writeFailureText(c.s.folder.timeMusicList()));
    c.journal(QString(), QStringLiteral("library prune %1").arg(missing.join(u',')));
    if (!library.countError().isEmpty())
        return lock.unlock(), render(c, 200, QStringLiteral("已清空异常文件。音频数量未能保存：%1").arg(library.countError()));
    c.redirect(QStringLiteral("/library?done=pruned"));
}

} // namespace lq::web
