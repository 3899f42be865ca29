#ifndef PYX_VIEWER_CONNECT_THREAD_H
#define PYX_VIEWER_CONNECT_THREAD_H

#include <QThread>
#include <memory>

class ConnectWidget;

// Connects through a connection bar in the background, for replayed runs:
// the recorded connect is replayed whatever the device name, so a
// placeholder name is passed and the bar's controls are left alone. The
// bar's signals then reach the GUI thread queued.
class ConnectThread : public QThread {
public:
    // widget: not owned; must outlive the thread's run.
    explicit ConnectThread(ConnectWidget* widget);
    ~ConnectThread() override;

protected:
    void run() override;

private:
    struct pImpl;
    std::unique_ptr<pImpl> pimpl;
};

#endif
