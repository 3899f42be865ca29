/*
 * Runs the bar's connectDevice() off the GUI thread; the destructor waits, because a running
 * QThread must not be destroyed.
 */
#include "ConnectThread.h"

#include "ConnectWidget.h"

struct ConnectThread::pImpl {
    ConnectWidget* widget_;
};

ConnectThread::ConnectThread(ConnectWidget* widget)
    : QThread(nullptr), pimpl(std::make_unique<pImpl>(pImpl{widget})) {}

ConnectThread::~ConnectThread() {
    wait();
}

void ConnectThread::run() {
    pimpl->widget_->connectDevice("dummy");
}
