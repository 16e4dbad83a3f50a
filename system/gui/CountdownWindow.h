#pragma once

#include <QDateTime>
#include <QTimer>
#include <QWidget>
#include <memory>

namespace Ui {
class CountdownWindow;
}

namespace lq {

class Clock;

// The small always-on-top window that counts down to the shutdown. Its timer runs from
// creation; once the end time has passed the window closes, which only hides it. Its owner
// decides when it is destroyed.
class CountdownWindow : public QWidget
{
    Q_OBJECT
public:
    explicit CountdownWindow(Clock& clock, QWidget* parent = nullptr);
    ~CountdownWindow() override;

    void setEndTime(const QDateTime& endTime);
    QDateTime endTime() const { return m_endTime; }
    // What the display shows, "hh:mm:ss".
    QString displayText() const { return m_text; }

    // The time left as the display writes it: hours of the day, minutes, seconds; nothing
    // left shows as "00:00:00".
    static QString formatLeft(qint64 msecs);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void onTimer();
    void showLeft();
    void showLeftText(const QString& text);

    std::unique_ptr<Ui::CountdownWindow> m_ui;
    Clock& m_clock;
    QDateTime m_endTime;
    QString m_text;
    QTimer* m_timer;
    bool m_placed = false;
};

} // namespace lq
