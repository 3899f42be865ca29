/*
 * Moves events from the thread that calls the sink to the receiver's thread through one locked
 * queue. The three sink calls wrap their arguments in an Event, push() appends it and queues a
 * drain() on the receiver's event loop unless one is already waiting, and drain() takes the whole
 * queue and calls the handlers. The queue and its flags live in Shared, which a queued call refers
 * to only weakly, so that call may come after the sink is gone.
 */
#include "playback/PlaybackSink.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <utility>

struct PlaybackSink::Shared {
    struct Event {
        enum Kind { Scan, Discontinuity, End } kind;
        vlo::ScanPtr scan;
        std::string sensor_id;
        vlo::ScanFailure failure;
    };
    QPointer<QObject> receiver;
    Handlers handlers;
    // Guards events, posted and attached.
    std::mutex lock;
    std::deque<Event> events;
    bool posted = false;  // a drain is queued on the receiver's thread
    bool attached = true;
    std::atomic<std::uint64_t> dropped{0};

    void push(Event e, const std::shared_ptr<Shared>& self) {
        {
            std::lock_guard<std::mutex> hold(lock);
            if (!attached) {
                return;
            }
            if (events.size() >= Capacity) {
                // Searches from the front, so the oldest scan goes: with 1024 events waiting and a
                // discontinuity first, that one stays and the first scan behind it is erased.
                for (auto it = events.begin(); it != events.end(); ++it) {
                    if (it->kind == Event::Scan) {
                        events.erase(it);
                        dropped.fetch_add(1);
                        break;
                    }
                }
            }
            events.push_back(std::move(e));
            // One drain serves a burst: 300 events pushed before the receiver's thread gets to run
            // cost one queued call.
            if (posted) {
                return;
            }
            posted = true;
        }
        std::weak_ptr<Shared> weak = self;
        QMetaObject::invokeMethod(
            receiver.data(),
            [weak] {
                if (auto s = weak.lock()) {
                    s->drain();
                }
            },
            Qt::QueuedConnection);
    }

    // On the receiver's thread: every event waiting, in order.
    void drain() {
        std::deque<Event> taken;
        {
            std::lock_guard<std::mutex> hold(lock);
            // Reset even when detached; otherwise a push after attach() would take a drain for
            // queued and its events would wait forever.
            posted = false;
            if (!attached) {
                return;
            }
            // The swap lets the handlers run without the lock, so a handler may call detach() and
            // the source can go on pushing meanwhile.
            taken.swap(events);
        }
        for (const Event& e : taken) {
            switch (e.kind) {
                case Event::Scan:
                    handlers.scan(e.scan);
                    break;
                case Event::Discontinuity:
                    if (handlers.discontinuity) {
                        handlers.discontinuity(e.sensor_id);
                    }
                    break;
                case Event::End:
                    if (handlers.end) {
                        handlers.end(e.failure);
                    }
                    break;
            }
        }
    }
};

PlaybackSink::PlaybackSink(QObject* receiver, Handlers handlers)
    : shared_(std::make_shared<Shared>()) {
    shared_->receiver = receiver;
    shared_->handlers = std::move(handlers);
}

PlaybackSink::~PlaybackSink() {
    detach();
}

void PlaybackSink::onScan(const vlo::ScanPtr& scan) {
    shared_->push({Shared::Event::Scan, scan, {}, {}}, shared_);
}

void PlaybackSink::onDiscontinuity(const std::string& sensor_id) {
    shared_->push({Shared::Event::Discontinuity, nullptr, sensor_id, {}}, shared_);
}

void PlaybackSink::onEnd(const vlo::ScanFailure& failure) {
    shared_->push({Shared::Event::End, nullptr, {}, failure}, shared_);
}

std::uint64_t PlaybackSink::droppedScans() const {
    return shared_->dropped.load();
}

void PlaybackSink::detach() {
    std::lock_guard<std::mutex> hold(shared_->lock);
    shared_->attached = false;
    shared_->events.clear();
}

void PlaybackSink::attach() {
    std::lock_guard<std::mutex> hold(shared_->lock);
    shared_->attached = true;
}
