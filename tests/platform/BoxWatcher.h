#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

namespace lq::test {

// Waits (bounded) for the next modal box to open, records what it shows and then acts on it
// as a user would. Used while the code under test sits in the box's own event loop.
class BoxWatcher : public QObject
{
public:
    struct Seen
    {
        bool opened = false;
        QString caption;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        bool applicationModal = false;
        Qt::TextFormat textFormat = Qt::AutoText;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
        QWidget* parent = nullptr; // compare only, the box is gone afterwards
    };

    using Action = std::function<void(QWidget*)>;

    explicit BoxWatcher(Action action, int timeoutMs = 5000)
        : m_action(std::move(action)), m_timeoutMs(timeoutMs)
    {
        m_clock.start();
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, &BoxWatcher::poll);
        m_timer.start();
    }

    const Seen& seen() const { return m_seen; }

    static void pressEscape(QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); }
    static void closeBox(QWidget* w) { w->close(); }
    static Action clickButton(QMessageBox::StandardButton which)
    {
        return [which](QWidget* w) {
            if (auto* box = qobject_cast<QMessageBox*>(w))
                if (QAbstractButton* b = box->button(which))
                    b->click();
        };
    }

private:
    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) {
            if (m_clock.elapsed() > m_timeoutMs)
                m_timer.stop();
            return;
        }
        m_timer.stop();
        m_seen.opened = true;
        m_seen.caption = modal->windowTitle();
        m_seen.applicationModal = modal->windowModality() == Qt::ApplicationModal;
        m_seen.parent = modal->parentWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            m_seen.text = box->text();
            m_seen.icon = box->icon();
            m_seen.buttons = box->standardButtons();
            m_seen.textFormat = box->textFormat();
            if (box->defaultButton())
                m_seen.defaultButton = box->standardButton(box->defaultButton());
        }
        m_action(modal);
        // Never leave the test blocked: whatever the action did, the box goes.
        QTimer::singleShot(2000, modal, [modal] {
            if (modal->isVisible())
                modal->close();
        });
    }

    Action m_action;
    int m_timeoutMs;
    QElapsedTimer m_clock;
    QTimer m_timer;
    Seen m_seen;
};

} // namespace lq::test
