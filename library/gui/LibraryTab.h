#pragma once

#include <QWidget>

#include <memory>

class QMenu;

namespace Ui {
class LibraryTab;
}

namespace lq {

class Library;
class Prompter;
class FileChooser;

// The library tab (page "tslib"): the list of library entries with their status, the additions
// through the "增加" menu and the three removals. It shows the Library and forwards the user's
// commands to it.
//
// Errors: an lq::Error raised by an addition (a key that is not a number, a data file that
// cannot be written) or by the count write after a removal ends its handler inside lq::guarded
// (platform/gui/Guarded.h), which shows it as the general error report through the Prompter;
// the program carries on.
class LibraryTab : public QWidget
{
    Q_OBJECT
public:
    LibraryTab(Library& library, Prompter& prompter, FileChooser& chooser, QWidget* parent = nullptr);
    ~LibraryTab() override;

    static QString openFilter() { return QStringLiteral("音频文件 (*.mp3 *.wav)"); }

Q_SIGNALS:
    // The hidden "设置音频库密码" button; the composition root opens the password dialog.
    void libPasswordRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void miAddFileClick();
    void miAddDirectoryClick();
    void btnDelMusicClick();
    void btnClearMusicClick();
    void btn1Click();

    void fillRows();

    std::unique_ptr<Ui::LibraryTab> m_ui;
    QMenu* m_pmLibAdd = nullptr;
    Library& m_library;
    Prompter& m_prompter;
    FileChooser& m_chooser;
};

} // namespace lq
