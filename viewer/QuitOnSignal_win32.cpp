#include "QuitOnSignal.h"

// Windows ends a windowed program with WM_QUERYENDSESSION / WM_CLOSE, which
// the toolkit turns into the window's close: nothing to watch here.
struct QuitOnSignal::pImpl {};

QuitOnSignal::QuitOnSignal(std::function<void(int)>) : pimpl(std::make_unique<pImpl>()) {}

QuitOnSignal::~QuitOnSignal() = default;

bool QuitOnSignal::isWatching() const {
    return false;
}
