// The yardstick of the window benchmarks (bench/WindowBench.cpp): a bare Qt Widgets window of the
// workspace's size, nothing in it. It prints "painted" and the shared libraries it has loaded once
// its first paint has been delivered, then exits; with --until-painted it exits at once, without
// taking the application down, as the program's probe does.
//
//   ulv_bare_window_probe [--until-painted]
#include "ProbeSupport.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace {

class FirstPaint : public QObject
{
public:
    explicit FirstPaint(bool exitAtOnce) : m_exitAtOnce(exitAtOnce) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_painted) {
            m_painted = true;
            // After the paint events of this update have all run.
            QTimer::singleShot(0, this, [this] {
                ulv::bench::sayPainted();
                if (m_exitAtOnce) {
                    std::_Exit(0);
                }
                QApplication::exit(0);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_exitAtOnce;
    bool m_painted = false;
};

} // namespace

int main(int argc, char** argv)
{
    const bool untilPainted = ulv::bench::takeFlag(argc, argv, "--until-painted");
    QApplication application(argc, argv);
    QWidget window;
    window.resize(1320, 880);
    FirstPaint watcher(untilPainted);
    window.installEventFilter(&watcher);
    window.show();
    return QApplication::exec();
}
