/*
 * Creates two QShortcut objects as children of the given window, one bound to the quit callback
 * and one to the window's close().
 */
#include "WindowShortcuts.h"

#include <QKeySequence>
#include <QShortcut>
#include <QWidget>
#include <utility>

void addWindowShortcuts(QWidget* window, std::function<void()> quit) {
    // With window as the context object, the connection ends when the window is destroyed.
    QObject::connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), window),
                     &QShortcut::activated, window, std::move(quit));
    QObject::connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), window),
                     &QShortcut::activated, window, &QWidget::close);
}
